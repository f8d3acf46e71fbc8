// SymbolIcons.cpp - symbol pictures from the compiled-in resources, recoloured and rendered with QtSvg.
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QAbstractButton>
#include <QLabel>

#include <QDir>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The pictures live in this static library: registering them here links them into every program that
// draws a symbol.
static void registerSymbolPictures() { Q_INIT_RESOURCE(symbols); }

namespace TavrinMac {

namespace {

    void ensurePictures()
    {
        static const bool registered = (registerSymbolPictures(), true);
        (void)registered;
    }

    QString symbolPath(std::string_view name)
    {
        ensurePictures();
        return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), qsizetype(name.size()))
            + QStringLiteral(".svg");
    }

    // The picture with its black strokes and fills in `tint`.
    QByteArray tintedSvg(std::string_view name, const QColor& tint)
    {
        QFile file(symbolPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray svg = file.readAll();
        svg.replace("#000", tint.name(QColor::HexRgb).toLatin1());
        if (tint.alpha() < 255)
            svg.replace("<svg ", "<svg opacity=\"" + QByteArray::number(tint.alphaF(), 'f', 3) + "\" ");
        return svg;
    }

    class SymbolIconEngine final : public QIconEngine {
    public:
        SymbolIconEngine(std::string name, QColor tint)
            : m_name(std::move(name))
            , m_tint(tint)
        {
        }
        void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
        {
            QSvgRenderer renderer(tintedSvg(m_name, m_tint));
            renderer.render(painter, rect);
        }
        QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
        {
            return SymbolIcons::pixmap(m_name, m_tint, std::max(size.width(), size.height()));
        }
        QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_tint); }

    private:
        std::string m_name;
        QColor m_tint;
    };

} // namespace

std::vector<std::string> SymbolIcons::names()
{
    ensurePictures();
    std::vector<std::string> result;
    const QStringList files = QDir(QStringLiteral(":/symbols")).entryList({ QStringLiteral("*.svg") }, QDir::Files);
    for (const QString& file : files)
        result.push_back(file.chopped(4).toStdString());
    return result;
}

bool SymbolIcons::contains(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && QFile::exists(symbolPath(name));
}

int SymbolIcons::pixelSize(const FontToken& font) { return static_cast<int>(std::lround(font.pointSize * 1.2)); }

QPixmap SymbolIcons::pixmap(std::string_view name, const QColor& tint, int size, qreal devicePixelRatio)
{
    if (!contains(name) || size <= 0)
        return {};
    QSvgRenderer renderer(tintedSvg(name, tint));
    if (!renderer.isValid())
        return {};
    const int side = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon SymbolIcons::icon(std::string_view name, const QColor& tint)
{
    if (!contains(name))
        return {};
    return QIcon(new SymbolIconEngine(std::string(name), tint));
}

void SymbolIcons::showPixmap(
    QLabel& label, const DesignEnvironment& design, std::string name, const DynamicColor& tint, int size)
{
    design.follow(label, QStringLiteral("symbol"), [&label, &design, name = std::move(name), tint, size] {
        label.setPixmap(pixmap(name, design.color(tint), size, label.devicePixelRatioF()));
    });
}

void SymbolIcons::showIcon(
    QAbstractButton& button, const DesignEnvironment& design, std::string name, const DynamicColor& tint)
{
    design.follow(button, QStringLiteral("symbol"),
        [&button, &design, name = std::move(name), tint] { button.setIcon(icon(name, design.color(tint))); });
}

} // namespace TavrinMac
