// PopoverContentView.cpp - layout of the popover and its reactions to the session.
#include "TavrinMac/App/PopoverContentView.h"

#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "TavrinMac/App/LastTranscriptZoneView.h"
#include "TavrinMac/App/Log.h"
#include "TavrinMac/App/RecordingStatusRow.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Shell/LastTranscriptZone.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/BarButton.h"
#include "TavrinMac/ShellQt/BarDivider.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/GrainSurface.h"
#include "TavrinMac/ShellQt/PressableStyle.h"
#include "TavrinMac/ShellQt/SegmentedBarChrome.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace TavrinMac {

namespace {

    QString text(const char* key) { return QString::fromStdString(Platform::Foundation::localized(key)); }

    void followColor(QWidget& widget, const DesignEnvironment& design, const DynamicColor& color, QString rest = {})
    {
        design.followStyleSheet(widget,
            [&design, color, rest] { return QStringLiteral("color: %1;").arg(design.color(color).name()) + rest; });
    }

    // The 56-point record circle: ink with "REC" at rest, the recording red with a paper dot while
    // recording. The circle is the hit area; a press dims and shrinks it.
    class RecordButton final : public QAbstractButton {
    public:
        RecordButton(const DesignEnvironment& design, QWidget* parent)
            : QAbstractButton(parent)
            , m_design(design)
        {
            setFixedSize(56, 56);
            setCursor(Qt::PointingHandCursor);
            setFont(m_design.font(TypeScale::monoStrong));
        }

        void setRecording(bool recording)
        {
            m_recording = recording;
            setText(recording ? QString() : QStringLiteral("REC"));
            update();
        }
        bool isRecording() const { return m_recording; }

    protected:
        bool hitButton(const QPoint& position) const override
        {
            const QPointF offset = QPointF(position) - QRectF(rect()).center();
            return offset.x() * offset.x() + offset.y() * offset.y() <= 28.0 * 28.0;
        }

        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_design.color(m_recording ? Palette::recording : Palette::ink));
            painter.drawEllipse(QRectF(rect()));
            painter.setBrush(m_design.color(Palette::paper));
            if (m_recording) {
                painter.drawEllipse(QRectF(rect()).center(), 11, 11);
                return;
            }
            QFont font = this->font();
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            painter.setFont(font);
            painter.setPen(m_design.color(Palette::paper));
            painter.drawText(rect(), Qt::AlignCenter, text());
        }

    private:
        const DesignEnvironment& m_design;
        bool m_recording = false;
    };

    QWidget* pickerRow(QWidget* parent, const DesignEnvironment& design, const char* symbol, QComboBox* menu)
    {
        auto* row = new QWidget(parent);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignCenter);
        design.follow(*icon, QStringLiteral("symbol"), [icon, symbol, &design] {
            icon->setPixmap(SymbolIcons::pixmap(symbol, design.color(Palette::inkTertiary),
                SymbolIcons::pixelSize(TypeScale::iconSmall), icon->devicePixelRatioF()));
        });
        layout->addWidget(icon);
        // The menu takes the row's width, whatever its items were when it was first shown: a language
        // list filled later must not be cut to the width of an empty box.
        menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        menu->setMinimumContentsLength(8);
        menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(menu, 1);
        return row;
    }

    BarButton* barButton(QWidget* parent, const DesignEnvironment& design, const char* symbol, const char* label)
    {
        // Label and caption are the same text.
        return new BarButton(design, QString::fromLatin1(symbol), text(label), text(label), Palette::inkMuted, parent);
    }

    QFrame* divider(QWidget* parent, QFrame::Shape shape)
    {
        auto* line = new QFrame(parent);
        line->setFrameShape(shape);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }

} // namespace

PopoverContentView::PopoverContentView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_model({ m_environment.loop, m_environment.coordinator, m_environment.store, m_environment.preferences,
          m_environment.captureBackend, m_environment.dismiss, m_environment.openMainWindow,
          m_environment.activateApplication, m_environment.openSettings, m_environment.terminate, {} })
{
    setFixedWidth(width);
    GrainSurface { 1 }.apply(*this, m_environment.design);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_statusArea = new QVBoxLayout();
    m_statusArea->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_statusArea);
    layout->addWidget(divider(this, QFrame::HLine));

    auto* recordButton = new RecordButton(m_environment.design, this);
    recordButton->setObjectName(QStringLiteral("recordButton"));
    m_recordButton = recordButton;
    layout->addSpacing(24);
    // The press shrinks and dims the whole circle.
    PressableStyle { 0.94, 0.55 }.apply(*m_recordButton, m_environment.design);
    layout->addWidget(m_recordButton, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] { m_model.toggleRecording(); });

    auto* pickers = new QVBoxLayout();
    pickers->setContentsMargins(16, 12, 16, 16);
    pickers->setSpacing(12);
    m_languageMenu = new QComboBox(this);
    m_languageMenu->setAccessibleName(text("Language"));
    m_microphoneMenu = new QComboBox(this);
    m_microphoneMenu->setAccessibleName(text("Microphone"));
    pickers->addWidget(pickerRow(this, m_environment.design, "globe", m_languageMenu));
    pickers->addWidget(pickerRow(this, m_environment.design, "mic.fill", m_microphoneMenu));
    layout->addLayout(pickers);
    connect(m_languageMenu, &QComboBox::activated, this,
        [this](int index) { m_model.selectLanguage(m_languageMenu->itemData(index).toString().toStdString()); });
    connect(m_microphoneMenu, &QComboBox::activated, this, [this](int index) {
        m_storingMicrophone = true;
        m_model.selectMicrophone(m_microphoneMenu->itemData(index).toString().toStdString());
        m_storingMicrophone = false;
    });

    auto* bottomBar = new SegmentedBarChrome(m_environment.design, this);
    m_historyButton = barButton(bottomBar, m_environment.design, "clock", "History");
    m_settingsButton = barButton(bottomBar, m_environment.design, "gearshape", "Settings");
    m_quitButton = barButton(bottomBar, m_environment.design, "power", "Quit");
    bottomBar->addWidget(m_historyButton);
    bottomBar->addWidget(new BarDivider(m_environment.design, bottomBar));
    bottomBar->addWidget(m_settingsButton);
    bottomBar->addWidget(new BarDivider(m_environment.design, bottomBar));
    bottomBar->addWidget(m_quitButton);
    layout->addWidget(bottomBar);
    connect(m_historyButton, &QAbstractButton::clicked, this, [this] { m_model.dismissAndOpen(MainPane::history); });
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { m_model.openSettingsWindow(); });
    connect(m_quitButton, &QAbstractButton::clicked, this, [this] { m_model.quit(); });

    connect(&m_environment.coordinatorChanges, &ChangeRelay::changed, this, &PopoverContentView::coordinatorChanged);
    connect(&m_environment.engineChanges, &ChangeRelay::changed, this, &PopoverContentView::refreshLanguages);
    // Without a tray this view lives in a window that stays open while the first-launch window or the
    // settings choose the microphone.
    m_microphoneChoice = m_environment.preferences.observe(
        MacAudioCaptureService::selectedAudioInputUIDKey, [this](const std::string&) {
            if (m_storingMicrophone)
                return;
            m_model.storedMicrophoneChanged();
            refreshMicrophones();
        });

    refreshRecordButton();
    refreshLanguages();
    refreshMicrophones();
    refreshStatus();
}

PopoverContentView::~PopoverContentView() = default;

void PopoverContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshAudioDevices();
}

void PopoverContentView::refreshAudioDevices()
{
    m_storingMicrophone = true;
    m_model.refreshAudioDevices();
    m_storingMicrophone = false;
    refreshMicrophones();
    refreshStatus();
}

void PopoverContentView::coordinatorChanged(int property)
{
    if (property != static_cast<int>(MacRecordingCoordinator::Property::state))
        return;
    refreshRecordButton();
    refreshStatus();
}

void PopoverContentView::refreshRecordButton()
{
    auto* button = static_cast<RecordButton*>(m_recordButton);
    button->setRecording(m_model.isRecording());
    button->setAccessibleName(QString::fromStdString(m_model.recordButtonLabel()));
}

void PopoverContentView::refreshLanguages()
{
    m_updatingMenus = true;
    m_languageMenu->clear();
    for (const PopoverModel::MenuItem& item : m_model.languageItems())
        m_languageMenu->addItem(QString::fromStdString(item.title), QString::fromStdString(item.tag));
    m_languageMenu->setCurrentIndex(m_languageMenu->findData(QString::fromStdString(m_model.selectedLanguageTag())));
    m_updatingMenus = false;
}

void PopoverContentView::refreshMicrophones()
{
    m_updatingMenus = true;
    m_microphoneMenu->clear();
    for (const PopoverModel::MenuItem& item : m_model.microphoneItems())
        m_microphoneMenu->addItem(QString::fromStdString(item.title), QString::fromStdString(item.tag));
    m_microphoneMenu->setCurrentIndex(m_microphoneMenu->findData(QString::fromStdString(m_model.selectedMicTag())));
    m_updatingMenus = false;
}

void PopoverContentView::refreshStatus()
{
    const RecordingState& state = m_environment.coordinator->state();
    std::optional<std::string> newest;
    if (state.kind() == RecordingState::Kind::idle) {
        try {
            const std::vector<Transcript> records = m_environment.store->allNewestFirst();
            if (!records.empty())
                newest = records.front().text();
        } catch (const std::exception& error) {
            AppLog::popover().error(std::string("The dictation history could not be read: ") + error.what());
        }
    }
    PopoverStatus status = PopoverStatus::forState(state, newest);
    const int kind = static_cast<int>(state.kind());
    // The same content in the same state keeps its widget (and a copied zone its check mark).
    if (m_statusWidget && status == m_status && m_statusStateKind == kind)
        return;
    m_status = std::move(status);
    m_statusStateKind = kind;
    if (m_statusWidget) {
        m_statusArea->removeWidget(m_statusWidget);
        m_statusWidget->hide();
        m_statusWidget->deleteLater();
        m_statusWidget = nullptr;
    }
    m_statusWidget = makeStatusWidget();
    if (m_statusWidget)
        m_statusArea->addWidget(m_statusWidget);
}

QWidget* PopoverContentView::makeStatusWidget()
{
    switch (m_status.kind) {
    case PopoverStatus::Kind::nothing:
        return nullptr;
    case PopoverStatus::Kind::recordingRow:
        return new RecordingStatusRow(
            m_environment.coordinator, m_environment.captureChanges, m_environment.design, this);
    case PopoverStatus::Kind::transcribingRow: {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(8);
        auto* spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        layout->addWidget(spinner);
        auto* label = new QLabel(text("Transcribing…"), row);
        label->setFont(m_environment.design.font(TypeScale::body));
        followColor(*label, m_environment.design, Palette::inkSecondary);
        layout->addWidget(label);
        layout->addStretch(1);
        return row;
    }
    case PopoverStatus::Kind::lastTranscript:
        return new LastTranscriptZoneView(
            LastTranscriptZone::create(m_environment.loop, m_environment.pasteboard, m_status.transcript),
            m_environment.design, this);
    case PopoverStatus::Kind::errorBlock: {
        const std::optional<RecordingError>& error = m_environment.coordinator->state().error();
        if (!error)
            return nullptr;
        QWidget* block = errorBlock(*error, m_environment.design, [this] { m_model.dismissAndOpen(MainPane::models); });
        block->setParent(this);
        return block;
    }
    }
    return nullptr;
}

QWidget* PopoverContentView::errorBlock(
    const RecordingError& error, const DesignEnvironment& design, std::function<void()> openModelCatalog)
{
    auto* block = new QWidget();
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* symbol = new QLabel(block);
    design.follow(*symbol, QStringLiteral("symbol"), [symbol, &design] {
        symbol->setPixmap(SymbolIcons::pixmap("exclamationmark.triangle.fill", design.color(Palette::danger),
            SymbolIcons::pixelSize(TypeScale::body), symbol->devicePixelRatioF()));
    });
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    // Shown as it is: the message is not a localisation key.
    auto* message = new QLabel(QString::fromStdString(error.message()), block);
    message->setObjectName(QStringLiteral("errorMessage"));
    message->setWordWrap(true);
    message->setFont(design.font(TypeScale::body));
    followColor(*message, design, Palette::danger);
    message->setMaximumHeight(3 * message->fontMetrics().lineSpacing());
    row->addWidget(message, 1);
    layout->addLayout(row);
    if (error.kind() == RecordingError::Kind::modelMissing) {
        auto* button = new QPushButton(text("Open Model Catalog"), block);
        button->setObjectName(QStringLiteral("openModelCatalog"));
        button->setFlat(true);
        button->setMinimumHeight(24);
        button->setFont(design.font(TypeScale::body));
        followColor(*button, design, Palette::ink, QStringLiteral(" text-align: left; border: none;"));
        QObject::connect(button, &QPushButton::clicked, block, [open = std::move(openModelCatalog)] { open(); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return block;
}

} // namespace TavrinMac
