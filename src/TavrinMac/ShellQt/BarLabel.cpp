// BarLabel.cpp - painting and press animation of a bar button's face.
#include "TavrinMac/ShellQt/BarLabel.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/PressAnimation.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace TavrinMac {

namespace {

    QColor blendColours(const QColor& from, const QColor& to, double amount)
    {
        const double t = std::clamp(amount, 0.0, 1.0);
        return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
    }

} // namespace

BarLabel::BarLabel(const DesignEnvironment& environment, QString icon, std::optional<QString> caption,
    DynamicColor tint, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_icon(std::move(icon))
    , m_caption(std::move(caption))
    , m_tint(tint)
    , m_press(new PressAnimation(environment, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(cellHeight);
    connect(m_press, &PressAnimation::changed, this, qOverload<>(&QWidget::update));
    connect(&environment, &DesignEnvironment::appearanceChanged, this, qOverload<>(&QWidget::update));
    connect(&environment, &DesignEnvironment::accessibilityChanged, this, qOverload<>(&QWidget::update));
}

void BarLabel::setIcon(QString icon)
{
    m_icon = std::move(icon);
    updateGeometry();
    update();
}

void BarLabel::setCaption(std::optional<QString> caption)
{
    m_caption = std::move(caption);
    updateGeometry();
    update();
}

void BarLabel::setTint(DynamicColor tint)
{
    m_tint = tint;
    update();
}

bool BarLabel::isPressed() const { return m_press->isPressed(); }

void BarLabel::setPressed(bool pressed) { m_press->setPressed(pressed); }

bool BarLabel::isAnimating() const { return m_press->isAnimating(); }

double BarLabel::contentOffset() const
{
    if (m_environment.reduceMotion())
        return 0;
    return pressedOffset * m_press->progress();
}

QColor BarLabel::contentColor() const
{
    return blendColours(m_environment.color(m_tint), m_environment.color(Palette::ink), m_press->progress());
}

int BarLabel::contentWidth() const
{
    int width = SymbolIcons::pixelSize(TypeScale::iconLarge);
    if (m_caption)
        width = std::max(width, QFontMetrics(m_environment.font(TypeScale::monoCaption)).horizontalAdvance(*m_caption));
    return width;
}

QSize BarLabel::sizeHint() const { return { contentWidth() + 16, cellHeight }; }

// The caption is never truncated: the cell is at least as wide as it.
QSize BarLabel::minimumSizeHint() const { return { contentWidth(), cellHeight }; }

void BarLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_press->isPressed()) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_environment.color(Palette::ink, 0.10));
        gradient.setColorAt(1, m_environment.color(Palette::ink, 0.24));
        painter.fillRect(rect(), gradient);
    }
    const QColor color = contentColor();
    const int symbol = SymbolIcons::pixelSize(TypeScale::iconLarge);
    const QFont captionFont = m_environment.font(TypeScale::monoCaption);
    const QFontMetrics metrics(captionFont);
    const int stackHeight = symbol + (m_caption ? spacing + metrics.height() : 0);
    const double top = (height() - stackHeight) / 2.0 + contentOffset();
    const QPixmap picture = SymbolIcons::pixmap(m_icon.toStdString(), color, symbol, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - symbol) / 2.0, top), picture);
    if (m_caption) {
        painter.setFont(captionFont);
        painter.setPen(color);
        const QRectF line(0, top + symbol + spacing, width(), metrics.height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, *m_caption);
    }
}

} // namespace TavrinMac
