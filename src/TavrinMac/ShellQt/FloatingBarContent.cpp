// FloatingBarContent.cpp - the bar's rows, its expanded line and its buttons, rendered from the model.
#include "TavrinMac/ShellQt/FloatingBarContent.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/ApplicationIcons.h"
#include "TavrinMac/ShellQt/BarSpinner.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/ExpandedLineLabel.h"
#include "TavrinMac/ShellQt/GrainSurface.h"
#include "TavrinMac/ShellQt/GrainedBackground.h"
#include "TavrinMac/ShellQt/PressableStyle.h"
#include "TavrinMac/DesignQt/QtDesignTokens.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ShellQt/WaveformMeter.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace TavrinMac {

using Platform::Foundation::localized;
using MainRow = FloatingBarContentModel::MainRow;

namespace {

    QString barText(const std::string& text) { return QString::fromStdString(text); }

    constexpr PressableStyle barButtonPress { 0.94, 0.55 };

    // A red disc with a paper square on it, in a 44-pixel square that takes clicks everywhere.
    class BarStopButton final : public QAbstractButton {
    public:
        BarStopButton(const DesignEnvironment& design, QWidget* parent)
            : QAbstractButton(parent)
            , m_design(design)
        {
            setFixedSize(44, 44);
            setFocusPolicy(Qt::NoFocus);
            setAccessibleName(barText(localized("Stop recording")));
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_design.color(Palette::recording));
            painter.drawEllipse(QRectF(10, 10, 24, 24));
            painter.setBrush(m_design.color(Palette::paper));
            painter.drawRect(QRectF(18, 18, 8, 8));
        }
        bool hitButton(const QPoint& position) const override { return rect().contains(position); }

    private:
        const DesignEnvironment& m_design;
    };

    // A symbol and a text side by side, or a text alone, in one ink; the whole rectangle takes clicks.
    class BarTextButton final : public QAbstractButton {
    public:
        BarTextButton(const DesignEnvironment& design, std::string symbol, DynamicColor ink, QWidget* parent)
            : QAbstractButton(parent)
            , m_design(design)
            , m_symbol(std::move(symbol))
            , m_ink(ink)
        {
            setFocusPolicy(Qt::NoFocus);
            setFont(design.font(TypeScale::body));
        }

        QSize sizeHint() const override
        {
            const QFontMetrics metrics(font());
            const int symbolWidth = m_symbol.empty() ? 0 : SymbolIcons::pixelSize(TypeScale::body) + 4;
            // Two pixels of slack: advances are fractional, the hint is whole.
            return { symbolWidth + metrics.horizontalAdvance(text()) + 2, std::max(24, metrics.height()) };
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor ink = m_design.color(m_ink);
            const QFontMetrics metrics(font());
            const int symbolSide = SymbolIcons::pixelSize(TypeScale::body);
            const int symbolWidth = m_symbol.empty() ? 0 : symbolSide + 4;
            const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - symbolWidth);
            double x = (width() - symbolWidth - metrics.horizontalAdvance(shown)) / 2.0;
            if (!m_symbol.empty()) {
                painter.drawPixmap(QPointF(x, (height() - symbolSide) / 2.0),
                    SymbolIcons::pixmap(m_symbol, ink, symbolSide, devicePixelRatioF()));
                x += symbolWidth;
            }
            painter.setFont(font());
            painter.setPen(ink);
            painter.drawText(QPointF(x, (height() + metrics.ascent() - metrics.descent()) / 2.0), shown);
        }
        bool hitButton(const QPoint& position) const override { return rect().contains(position); }

    private:
        const DesignEnvironment& m_design;
        std::string m_symbol;
        DynamicColor m_ink;
    };

    // The hairline border drawn over everything else of the capsule.
    class CapsuleOutline final : public QWidget {
    public:
        CapsuleOutline(const DesignEnvironment& design, QWidget* parent)
            : QWidget(parent)
            , m_design(design)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPen pen(m_design.color(Palette::rule));
            pen.setWidthF(1);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const double radius = FloatingBarContent::cornerRadius;
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }

    private:
        const DesignEnvironment& m_design;
    };

    QLabel* symbolLabel(QWidget* parent)
    {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    }

} // namespace

FloatingBarContent::FloatingBarContent(FloatingBarContentModel::Environment model, Context context,
    std::function<void(bool)> onExpansionChange, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(model.coordinator)
    , m_model(std::move(model))
    , m_context(std::move(context))
    , m_onExpansionChange(std::move(onExpansionChange))
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(compactWidth, mainRowHeight);
    build();
    connect(&m_context.coordinatorChanges, &ChangeRelay::changed, this, [this] { refresh(); });
    connect(&m_context.captureChanges, &ChangeRelay::changed, this,
        [this] { m_meter->setLevel(m_coordinator->audioCaptureService().audioLevel()); });
    connect(&m_context.design, &DesignEnvironment::appearanceChanged, this, [this] { restyle(); });
    m_meter->setLevel(m_coordinator->audioCaptureService().audioLevel());
    refresh();
}

FloatingBarContent::~FloatingBarContent() = default;

void FloatingBarContent::build()
{
    DesignEnvironment& design = m_context.design;
    m_background = GrainSurface { 1 }.apply(*this, design);

    m_mainRow = new QWidget(this);
    m_row = new QHBoxLayout(m_mainRow);
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(12);

    m_stopButton = new BarStopButton(design, m_mainRow);
    barButtonPress.apply(*m_stopButton, design);
    connect(m_stopButton, &QAbstractButton::clicked, this, [this] { m_model.stopRecording(); });

    m_spinnerFrame = new QWidget(m_mainRow);
    m_spinnerFrame->setFixedSize(44, 44);
    m_spinner = new BarSpinner(design, m_spinnerFrame);
    m_spinner->setGeometry(
        (44 - BarSpinner::diameter) / 2, (44 - BarSpinner::diameter) / 2, BarSpinner::diameter, BarSpinner::diameter);

    m_doneRow = new QWidget(m_mainRow);
    auto* doneLayout = new QHBoxLayout(m_doneRow);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(8);
    m_doneSymbol = symbolLabel(m_doneRow);
    m_doneIcon = symbolLabel(m_doneRow);
    m_doneIcon->setFixedSize(24, 24);
    m_doneCaption = new QLabel(m_doneRow);
    m_doneCaption->setFont(design.font(TypeScale::monoCaption));
    m_doneCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    doneLayout->addWidget(m_doneSymbol);
    doneLayout->addWidget(m_doneIcon);
    doneLayout->addWidget(m_doneCaption);

    m_errorSymbol = symbolLabel(m_mainRow);

    m_middle = new QWidget(m_mainRow);
    m_middle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* middleLayout = new QHBoxLayout(m_middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    m_meter = new WaveformMeter(design, true, m_middle);
    m_middleText = new QLabel(m_middle);
    m_middleText->setFont(design.font(TypeScale::monoCaption));
    m_middleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    middleLayout->addWidget(m_meter);
    middleLayout->addWidget(m_middleText);

    auto* save = new BarTextButton(design, "square.and.arrow.down", Palette::ink, m_mainRow);
    save->setText(barText(localized("Save audio…")));
    save->setAccessibleName(barText(localized("Save audio")));
    barButtonPress.apply(*save, design);
    connect(save, &QAbstractButton::clicked, this, [this] { saveRescueAudio(); });
    m_saveButton = save;

    m_row->addStretch(0);
    for (QWidget* part :
        { static_cast<QWidget*>(m_stopButton), m_spinnerFrame, m_doneRow, static_cast<QWidget*>(m_errorSymbol) })
        m_row->addWidget(part, 0, Qt::AlignVCenter);
    // The middle takes the row's whole height: the meter centres its bars in it.
    m_row->addWidget(m_middle);
    m_row->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    m_row->addStretch(0);

    m_expandedArea = new QWidget(this);
    m_expandedOpacity = new QGraphicsOpacityEffect(m_expandedArea);
    m_expandedOpacity->setOpacity(1);
    m_expandedArea->setGraphicsEffect(m_expandedOpacity);
    m_expandedFade = new QPropertyAnimation(m_expandedOpacity, "opacity", this);
    m_expandedFade->setDuration(static_cast<int>(QtDesignTokens::duration(Motion::standard).count()));
    m_expandedFade->setEasingCurve(QtDesignTokens::easing(Motion::standard));
    m_expandedLine = new ExpandedLineLabel(design, m_expandedArea);
    m_catalogButton = new BarTextButton(design, {}, Palette::danger, m_expandedArea);
    connect(m_catalogButton, &QAbstractButton::clicked, this, [this] { m_model.openModelCatalogFromBar(); });

    m_outline = new CapsuleOutline(design, this);
    restyle();
}

QLabel& FloatingBarContent::statusSymbol(MainRow row) const
{
    return row == MainRow::error ? *m_errorSymbol : *m_doneSymbol;
}

QRectF FloatingBarContent::capsuleRect() const { return QRectF(rect()); }

void FloatingBarContent::restyle()
{
    const DesignEnvironment& design = m_context.design;
    const int title = SymbolIcons::pixelSize(TypeScale::title);
    const qreal ratio = devicePixelRatioF();
    m_doneSymbol->setPixmap(SymbolIcons::pixmap("checkmark", design.color(Palette::successText), title, ratio));
    m_errorSymbol->setPixmap(
        SymbolIcons::pixmap("exclamationmark.triangle", design.color(Palette::danger), title, ratio));
    QPalette captionInk = m_doneCaption->palette();
    captionInk.setColor(QPalette::WindowText, design.color(Palette::inkSecondary));
    m_doneCaption->setPalette(captionInk);
    refreshMiddle();
    update();
}

void FloatingBarContent::refresh()
{
    const MainRow row = m_model.mainRow();
    showRow(row);
    refreshMiddle();
    refreshDone();
    refreshExpandedLine();
    const bool expand = m_model.shouldExpand();
    const bool changed = expand != m_expanded;
    m_expanded = expand;
    if (changed && expand)
        fadeInExpandedArea();
    layoutParts();
    if (changed && m_reportedOnce && m_onExpansionChange)
        m_onExpansionChange(expand);
}

void FloatingBarContent::showRow(MainRow row)
{
    const bool slotted = row == MainRow::recording || row == MainRow::processing;
    m_stopButton->setVisible(row == MainRow::recording);
    m_spinnerFrame->setVisible(row == MainRow::processing);
    m_middle->setVisible(slotted);
    m_meter->setActive(row == MainRow::recording);
    m_doneRow->setVisible(row == MainRow::done);
    m_errorSymbol->setVisible(row == MainRow::error);
    m_saveButton->setVisible(row == MainRow::error && m_model.showsSaveButton());
    m_row->setSpacing(row == MainRow::done ? 8 : 12);
    // The recording rows give the middle all remaining width; the others are centred.
    const int sides = slotted ? 0 : 1;
    m_row->setStretch(0, sides);
    m_row->setStretch(m_row->count() - 1, sides);
    m_row->setStretchFactor(m_middle, slotted ? 1 : 0);
}

void FloatingBarContent::refreshMiddle()
{
    const FloatingBarContentModel::MiddleSlot slot = m_model.middleSlot();
    const bool meter = slot.kind == FloatingBarContentModel::MiddleSlot::Kind::meter;
    m_meter->setVisible(meter);
    m_middleText->setVisible(!meter);
    m_middleText->setText(barText(slot.text));
    QPalette ink = m_middleText->palette();
    ink.setColor(QPalette::WindowText,
        m_context.design.color(slot.kind == FloatingBarContentModel::MiddleSlot::Kind::notice ? Palette::inkSecondary
                                                                                              : Palette::inkTertiary));
    m_middleText->setPalette(ink);
}

void FloatingBarContent::refreshDone()
{
    m_doneRow->setAccessibleName(barText(m_model.doneAccessibilityLabel()));
    QIcon icon;
    const auto& target = m_coordinator->activeTargetApplication();
    if (m_coordinator->lastPasteResult() == AutoPasteService::PasteResult::success && target)
        icon = m_context.applicationIcon ? m_context.applicationIcon(*target) : ApplicationIcons::icon(*target);
    const std::optional<std::string> caption = m_model.pastedCaption();
    m_doneIcon->setVisible(!icon.isNull());
    if (!icon.isNull())
        m_doneIcon->setPixmap(icon.pixmap(QSize(24, 24), devicePixelRatioF()));
    m_doneCaption->setVisible(icon.isNull() && caption.has_value());
    // One line in the compact bar beside the check mark, cut at its end.
    const int room = compactWidth - 2 * 12 - SymbolIcons::pixelSize(TypeScale::title) - 8;
    m_doneCaption->setText(
        caption ? m_doneCaption->fontMetrics().elidedText(barText(*caption), Qt::ElideRight, room) : QString());
    m_doneCaption->setAccessibleName(caption ? barText(*caption) : QString());
}

void FloatingBarContent::refreshExpandedLine()
{
    const FloatingBarContentModel::ExpandedLine line = m_model.expandedLine();
    using Kind = FloatingBarContentModel::ExpandedLine::Kind;
    const bool link = line.kind == Kind::modelCatalogLink;
    m_catalogButton->setVisible(link);
    m_expandedLine->setVisible(!link);
    switch (line.kind) {
    case Kind::pasteNotice:
        m_expandedLine->setText(barText(line.text), Palette::inkSecondary);
        break;
    case Kind::modelCatalogLink:
        m_catalogButton->setText(barText(line.text));
        m_catalogButton->setAccessibleName(barText(line.text));
        break;
    case Kind::errorMessage:
        m_expandedLine->setText(barText(line.text), Palette::danger);
        break;
    case Kind::livePreview:
        m_expandedLine->setLivePreview(barText(line.finalizedText), barText(line.volatileText));
        break;
    }
}

void FloatingBarContent::fadeInExpandedArea()
{
    m_expandedFade->stop();
    // In step with the window's growth; at once under Reduce Motion.
    if (m_context.design.reduceMotion()) {
        m_expandedOpacity->setOpacity(1);
        return;
    }
    m_expandedFade->setStartValue(0.0);
    m_expandedFade->setEndValue(1.0);
    m_expandedFade->start();
}

bool FloatingBarContent::isExpandedAreaFading() const { return m_expandedFade->state() == QAbstractAnimation::Running; }

void FloatingBarContent::layoutParts()
{
    const int mainTop = std::max(0, height() - mainRowHeight);
    m_mainRow->setGeometry(0, mainTop, width(), mainRowHeight);
    m_expandedArea->setVisible(m_expanded && mainTop > 0);
    m_expandedArea->setGeometry(0, 0, width(), mainTop);
    const QRect band(16, 12, std::max(0, width() - 32), ExpandedLineLabel::lineBand);
    // The line may use the padding above its band too, when a message needs two lines.
    m_expandedLine->setGeometry(band.adjusted(0, -10, 0, 0));
    m_catalogButton->setGeometry(band);
    m_outline->setGeometry(rect());
    m_outline->raise();
    // The capsule's corners, also where no window mask cuts them (a picture of the bar, say).
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    m_background->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
}

void FloatingBarContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reportedOnce)
        return;
    m_reportedOnce = true;
    if (m_onExpansionChange)
        m_onExpansionChange(m_expanded);
}

void FloatingBarContent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void FloatingBarContent::paintEvent(QPaintEvent*) { }

void FloatingBarContent::saveRescueAudio()
{
    Platform::Async::MainLoop& loop = m_context.loop;
    m_saving = Platform::Async::startTask(loop, m_model.saveRescueAudio(loop.clocks().wallNow()));
}

} // namespace TavrinMac
