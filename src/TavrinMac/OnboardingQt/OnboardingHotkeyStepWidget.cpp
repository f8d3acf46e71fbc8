// OnboardingHotkeyStepWidget.cpp - the caps and the recorder over the hotkey step.
#include "TavrinMac/OnboardingQt/OnboardingHotkeyStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/OnboardingQt/KeycapRow.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/Views/HotkeyRecorderView.h"
#include "TavrinMac/ViewsQt/HotkeyRecorderWidget.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QVBoxLayout>

namespace TavrinMac {

using Platform::Foundation::localized;

namespace {

    OnboardingHotkeyStep::Environment hotkeyStepEnvironment(const OnboardingEnvironment& environment)
    {
        GlobalHotkeyService* service = &environment.hotkeyService;
        return {
            .effectiveBinding = [service] { return service->effectiveBinding(); },
            .isInputAccessGranted = environment.isInputAccessGranted,
            .hotkeyServiceTrusted = [service] { return service->isAccessibilityTrusted(); },
            .restartHotkeyService = [service] { service->start(); },
            .layout = environment.keyboardLayout,
        };
    }

} // namespace

OnboardingHotkeyStepWidget::OnboardingHotkeyStepWidget(const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_step(hotkeyStepEnvironment(environment))
    , m_recorder(std::make_unique<HotkeyRecorderView>(
          HotkeyRecorderView::Environment { environment.hotkeyService, environment.preferences,
              environment.keyboardLayout, environment.isInputAccessGranted, environment.openAccessibilitySettings }))
{
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 24, 0, 16);
    column->addWidget(new OnboardingStepHeading(environment.design,
        PaneText::qt(localized(OnboardingHotkeyStep::title)), PaneText::qt(localized(OnboardingHotkeyStep::subtitle))));
    auto* centre = new QVBoxLayout;
    centre->setContentsMargins(0, 32, 0, 0);
    centre->setSpacing(24);
    m_keycaps = new KeycapRow(environment.design, false);
    centre->addWidget(m_keycaps, 0, Qt::AlignHCenter);
    m_recorderWidget = new HotkeyRecorderWidget(*m_recorder, environment.design);
    // The caps above show the binding; the field appears only while it listens for a new one.
    m_recorderWidget->setShowsIdleBinding(false);
    centre->addWidget(m_recorderWidget);
    column->addLayout(centre);
    column->addStretch(1);

    if (environment.hotkeyChanges)
        connect(environment.hotkeyChanges, &ChangeRelay::changed, this, &OnboardingHotkeyStepWidget::refresh);
    refresh();
}

// The recorder widget goes before the recorder it follows.
OnboardingHotkeyStepWidget::~OnboardingHotkeyStepWidget() { delete m_recorderWidget; }

void OnboardingHotkeyStepWidget::showEvent(QShowEvent* event)
{
    m_step.appear();
    QWidget::showEvent(event);
    refresh();
}

void OnboardingHotkeyStepWidget::refresh() { m_keycaps->setLabels(m_step.keycaps()); }

} // namespace TavrinMac
