// PreferencesPane.cpp - the settings pane's widgets over its behaviour.
#include "TavrinMac/ViewsQt/PreferencesPane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/PreferencesView.h"
#include "TavrinMac/Views/ViewsTexts.h"
#include "TavrinMac/ViewsQt/DictionarySheet.h"
#include "TavrinMac/ViewsQt/HotkeyRecorderWidget.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;

PreferencesPane::PreferencesPane(std::shared_ptr<PreferencesView> preferencesView, HotkeyRecorderView& recorder,
    Platform::Foundation::Preferences& preferences, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_view(std::move(preferencesView))
    , m_preferences(preferences)
    , m_design(design)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A visible bar: this desktop shows no scroll indicator while scrolling, so a hidden one leaves
    // no sign that the column goes on.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setMaximumWidth(600);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(32);
    scroll->setWidget(content);

    using Section = PreferencesView::Section;
    QVBoxLayout* hotkey = addSection(*column, PreferencesView::sectionTitle(Section::hotkey));
    m_recorder = new HotkeyRecorderWidget(recorder, design);
    hotkey->addWidget(m_recorder);
    hotkey->addWidget(PaneText::label(design,
        PaneText::localizedText("Tap to start and stop. Hold to record only while the key is down."), metaFont,
        inkSecondary));

    QVBoxLayout* sound = addSection(*column, PreferencesView::sectionTitle(Section::sound));
    m_tone = addSwitch(*sound, "Play a tone when recording starts and stops",
        "Without a visible window, the tone is what confirms the microphone state.");

    QVBoxLayout* dictation = addSection(*column, PreferencesView::sectionTitle(Section::dictation));
    m_paragraphs = addSwitch(
        *dictation, "Paragraphs at pauses", "Inserts a paragraph break after longer pauses. Words are never changed.");
    m_dictionaryButton = new QPushButton(PaneText::localizedText("Dictionary"));
    m_dictionaryButton->setMinimumHeight(24);
    dictation->addWidget(m_dictionaryButton, 0, Qt::AlignLeft);

    QVBoxLayout* pill = addSection(*column, PreferencesView::sectionTitle(Section::recordingPill));
    m_liveText = addSwitch(*pill, "Show live text while dictating",
        "The pill stays compact and shows only the level. Errors still expand it.");

    QVBoxLayout* access = addSection(*column, PreferencesView::sectionTitle(Section::accessToType));
    m_accessGranted = new QWidget;
    auto* grantedRow = new QHBoxLayout(m_accessGranted);
    grantedRow->setContentsMargins(0, 0, 0, 0);
    grantedRow->setSpacing(8);
    grantedRow->addWidget(PaneText::label(design, QStringLiteral("✓"), iconFont, successText));
    grantedRow->addWidget(
        PaneText::label(design, PaneText::localizedText(ViewsTexts::accessGranted), bodyFont, inkSecondary), 1);
    access->addWidget(m_accessGranted);
    m_accessMissing = new QWidget;
    auto* missing = new QVBoxLayout(m_accessMissing);
    missing->setContentsMargins(0, 0, 0, 0);
    missing->setSpacing(12);
    missing->addWidget(
        PaneText::label(design, PaneText::localizedText(ViewsTexts::accessMissingExplanation), bodyFont, inkSecondary));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_allow = new QPushButton(PaneText::localizedText("Allow…"));
    m_openSettings = new QPushButton(PaneText::localizedText(ViewsTexts::openSettings));
    QPushButton* allow = m_allow;
    QPushButton* openSettings = m_openSettings;
    buttons->addWidget(allow);
    buttons->addWidget(openSettings);
    buttons->addStretch();
    missing->addLayout(buttons);
    missing->addWidget(
        PaneText::label(design, PaneText::localizedText(ViewsTexts::accessGrantHowTo), metaFont, inkSecondary));
    missing->addWidget(
        PaneText::label(design, PaneText::localizedText(ViewsTexts::accessAlreadyGranted), metaFont, inkTertiary));
    access->addWidget(m_accessMissing);

    QVBoxLayout* microphone = addSection(*column, PreferencesView::sectionTitle(Section::microphone));
    m_microphone = new QComboBox;
    m_microphone->setAccessibleName(PaneText::localizedText("Microphone"));
    m_microphone->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    microphone->addWidget(m_microphone, 0, Qt::AlignLeft);

    QVBoxLayout* startup = addSection(*column, PreferencesView::sectionTitle(Section::startup));
    m_login = new QCheckBox(PaneText::localizedText("Open Tavrin at login"));
    m_login->setFont(design.font(bodyFont));
    startup->addWidget(m_login);

    m_footer = PaneText::label(design, {}, captionFont, inkTertiary);
    column->addWidget(m_footer);
    column->addStretch();

    connect(m_tone, &QCheckBox::toggled, this, [this](bool on) { m_view->setKeyClickEnabled(on); });
    connect(m_paragraphs, &QCheckBox::toggled, this, [this](bool on) { m_view->setParagraphBreaksEnabled(on); });
    connect(m_liveText, &QCheckBox::toggled, this, [this](bool on) { m_view->setPillLivePreviewEnabled(on); });
    connect(m_login, &QCheckBox::toggled, this, [this](bool on) { m_view->setLaunchAtLogin(on); });
    connect(m_dictionaryButton, &QPushButton::clicked, this, [this] { m_view->setShowDictionary(true); });
    connect(allow, &QPushButton::clicked, this, [this] { m_view->requestAccessibility(); });
    connect(openSettings, &QPushButton::clicked, this, [this] { m_view->openAccessSettings(); });
    connect(m_microphone, &QComboBox::activated, this,
        [this](int index) { m_view->selectDevice(m_microphone->itemData(index).toString().toStdString()); });

    m_view->setOnChange([this] { refresh(); });
    refresh();
}

PreferencesPane::~PreferencesPane()
{
    m_view->setOnChange({});
    m_view->disappear();
}

QVBoxLayout* PreferencesPane::addSection(QVBoxLayout& column, const std::string& title)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(12);
    section->addWidget(PaneText::sectionHeader(m_design, localized(title)));
    column.addLayout(section);
    return section;
}

QCheckBox* PreferencesPane::addSwitch(QVBoxLayout& section, const char* title, const char* help)
{
    auto* box = new QCheckBox(PaneText::localizedText(title));
    box->setFont(m_design.font(bodyFont));
    section.addWidget(box);
    section.addWidget(PaneText::label(m_design, PaneText::localizedText(help), metaFont, inkSecondary));
    return box;
}

bool PreferencesPane::showsAccessGranted() const { return !m_accessGranted->isHidden(); }

QString PreferencesPane::footerText() const { return m_footer->text(); }

void PreferencesPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_view->appear();
}

void PreferencesPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_view->disappear();
}

void PreferencesPane::refresh()
{
    const QSignalBlocker toneBlock(m_tone), paragraphsBlock(m_paragraphs), liveBlock(m_liveText), loginBlock(m_login);
    m_tone->setChecked(m_view->keyClickEnabled());
    m_paragraphs->setChecked(m_view->paragraphBreaksEnabled());
    m_liveText->setChecked(m_view->pillLivePreviewEnabled());
    m_login->setChecked(m_view->launchAtLogin());
    m_accessGranted->setHidden(!m_view->isAccessibilityGranted());
    m_accessMissing->setHidden(m_view->isAccessibilityGranted());
    m_footer->setText(PaneText::qt(m_view->footerText()));
    refreshDevices();

    if (m_view->showDictionary() && !m_sheet) {
        m_sheet = new DictionarySheet(m_preferences, m_design, this);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_sheet, &QDialog::finished, this, [this] { m_view->setShowDictionary(false); });
        m_sheet->open();
    }
}

void PreferencesPane::refreshDevices()
{
    const QSignalBlocker block(m_microphone);
    m_microphone->clear();
    m_microphone->addItem(PaneText::localizedText("System Default"), QStringLiteral("default"));
    for (const auto& device : m_view->audioDevices())
        m_microphone->addItem(PaneText::qt(device.name), PaneText::qt(device.uid));
    const int selected = m_microphone->findData(PaneText::qt(m_view->selectedDeviceUID()));
    m_microphone->setCurrentIndex(selected < 0 ? 0 : selected);
}

} // namespace TavrinMac
