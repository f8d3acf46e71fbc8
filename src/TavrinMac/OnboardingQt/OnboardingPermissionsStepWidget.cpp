// OnboardingPermissionsStepWidget.cpp - the permission card over the permissions step.
#include "TavrinMac/OnboardingQt/OnboardingPermissionsStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Desktop/DesktopTexts.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Onboarding/OnboardingPermissionsStep.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

OnboardingPermissionsStepWidget::OnboardingPermissionsStepWidget(
    const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
{
    Platform::Audio::AudioCaptureBackend* audio = &environment.audioBackend;
    GlobalHotkeyService* hotkey = &environment.hotkeyService;
    m_step = OnboardingPermissionsStep::create({
        .loop = environment.loop,
        .hasAudioInput = [audio] { return !MacAudioCaptureService::inputDevices(*audio).empty(); },
        .isInputAccessGranted = environment.isInputAccessGranted,
        .hotkeyServiceTrusted = [hotkey] { return hotkey->isAccessibilityTrusted(); },
        .restartHotkeyService = [hotkey] { hotkey->start(); },
        .openSoundSettings = environment.openSoundSettings,
        .openInputAccessHelp = environment.openInputAccessHelp,
        .openAccessibilitySettings = environment.openAccessibilitySettings,
    });
    const DesignEnvironment& design = environment.design;

    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 24, 0, 16);
    column->addWidget(new OnboardingStepHeading(design, PaneText::localizedText("Two permissions"),
        PaneText::localizedText(DesktopTexts::permissionsSubtitle)));

    QFrame* card = OnboardingParts::card(design);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);

    auto* microphoneControl = new QWidget;
    auto* microphoneStack = new QVBoxLayout(microphoneControl);
    microphoneStack->setContentsMargins(0, 0, 0, 0);
    m_microphoneAllowed = OnboardingParts::checkLabel(design, PaneText::localizedText("Allowed"));
    microphoneStack->addWidget(m_microphoneAllowed);
    m_microphoneSettings = new QPushButton(PaneText::localizedText(DesktopTexts::openSettings));
    m_microphoneSettings->setObjectName(QStringLiteral("microphoneSettings"));
    m_microphoneSettings->setAccessibleName(m_microphoneSettings->text());
    microphoneStack->addWidget(m_microphoneSettings);
    cardColumn->addWidget(permissionRow("mic", PaneText::localizedText("Tavrin needs to hear you"),
        PaneText::localizedText("The microphone is used only while you dictate."), microphoneControl));

    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(16, 0, 0, 0);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    design.followStyleSheet(
        *divider, [&design] { return QStringLiteral("background: %1;").arg(design.color(hairline).name()); });
    dividerRow->addWidget(divider);
    cardColumn->addLayout(dividerRow);

    auto* accessControl = new QWidget;
    auto* accessStack = new QVBoxLayout(accessControl);
    accessStack->setContentsMargins(0, 0, 0, 0);
    m_accessAllowed = OnboardingParts::checkLabel(design, PaneText::localizedText("Allowed"));
    accessStack->addWidget(m_accessAllowed);
    m_accessMissing = new QWidget;
    auto* missing = new QVBoxLayout(m_accessMissing);
    missing->setContentsMargins(0, 0, 0, 0);
    missing->setSpacing(4);
    m_allowAccess = new QPushButton(PaneText::localizedText("Allow…"));
    m_allowAccess->setObjectName(QStringLiteral("allowAccess"));
    m_allowAccess->setAccessibleName(m_allowAccess->text());
    missing->addWidget(m_allowAccess, 0, Qt::AlignRight);
    m_accessSettings = new QPushButton(PaneText::localizedText(DesktopTexts::openSettings));
    m_accessSettings->setObjectName(QStringLiteral("accessSettings"));
    m_accessSettings->setFlat(true);
    m_accessSettings->setFont(design.font(metaFont));
    m_accessSettings->setAccessibleName(m_accessSettings->text());
    missing->addWidget(m_accessSettings, 0, Qt::AlignRight);
    accessStack->addWidget(m_accessMissing);
    cardColumn->addWidget(permissionRow("keyboard", PaneText::localizedText("Access to type"),
        PaneText::localizedText(DesktopTexts::accessToTypeSubtitle), accessControl));

    m_hints = new QWidget;
    auto* hints = new QVBoxLayout(m_hints);
    hints->setContentsMargins(16, 0, 16, 16);
    hints->setSpacing(4);
    hints->addWidget(
        PaneText::label(design, PaneText::localizedText(DesktopTexts::accessGrantHowTo), metaFont, inkSecondary));
    hints->addWidget(
        PaneText::label(design, PaneText::localizedText(DesktopTexts::accessAlreadyGranted), metaFont, inkTertiary));
    cardColumn->addWidget(m_hints);
    column->addWidget(card);

    m_note = PaneText::label(design,
        PaneText::localizedText(
            "You can continue without “access to type”: text is then only copied to the clipboard, and the "
            "hotkey has to be a key combination instead of a single key."),
        bodyFont, inkSecondary);
    m_note->setObjectName(QStringLiteral("note"));
    column->addWidget(m_note);
    column->addStretch(1);

    connect(m_microphoneSettings, &QPushButton::clicked, this, [this] { m_step->openMicrophoneSettings(); });
    connect(m_allowAccess, &QPushButton::clicked, this, [this] { m_step->requestAccessibility(); });
    connect(m_accessSettings, &QPushButton::clicked, this, [this] { m_step->openAccessibilitySettings(); });
    m_step->setOnChange([this] { refresh(); });
    refresh();
}

OnboardingPermissionsStepWidget::~OnboardingPermissionsStepWidget()
{
    m_step->setOnChange({});
    m_step->disappear();
}

QWidget* OnboardingPermissionsStepWidget::permissionRow(
    const char* symbol, const QString& title, const QString& subtitle, QWidget* control)
{
    const DesignEnvironment& design = m_environment.design;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(12);
    auto* icon = new QLabel;
    SymbolIcons::showPixmap(*icon, design, symbol, ink, 20);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleLabel = PaneText::label(design, title, readingFont, ink);
    QFont titleFace = design.font(readingFont);
    titleFace.setWeight(QFont::Medium);
    titleLabel->setFont(titleFace);
    text->addWidget(titleLabel);
    text->addWidget(PaneText::label(design, subtitle, bodyFont, inkSecondary));
    line->addLayout(text, 1);
    line->addWidget(control, 0, Qt::AlignTop);
    return row;
}

bool OnboardingPermissionsStepWidget::showsMicrophoneAllowed() const { return !m_microphoneAllowed->isHidden(); }

bool OnboardingPermissionsStepWidget::showsAccessAllowed() const { return !m_accessAllowed->isHidden(); }

bool OnboardingPermissionsStepWidget::showsAccessHints() const { return !m_hints->isHidden(); }

void OnboardingPermissionsStepWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_step->appear();
}

void OnboardingPermissionsStepWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_step->disappear();
}

void OnboardingPermissionsStepWidget::refresh()
{
    const bool microphone = m_step->micStatus() == OnboardingPermissionsStep::MicrophoneStatus::authorized;
    m_microphoneAllowed->setHidden(!microphone);
    m_microphoneSettings->setHidden(microphone);
    const bool access = m_step->accessibilityTrusted();
    m_accessAllowed->setHidden(!access);
    m_accessMissing->setHidden(access);
    m_hints->setHidden(!m_step->showsAccessHints());
    m_note->setHidden(!m_step->showsAccessHints());
}

} // namespace TavrinMac
