// OnboardingHotkeyStep.cpp - the caps and the restart on appearing.
#include "TavrinMac/Onboarding/OnboardingHotkeyStep.h"

#include "TavrinMac/Onboarding/KeycapLabels.h"

namespace TavrinMac {

OnboardingHotkeyStep::OnboardingHotkeyStep(Environment environment)
    : m_environment(std::move(environment))
{
}

void OnboardingHotkeyStep::appear()
{
    if (m_environment.isInputAccessGranted() != m_environment.hotkeyServiceTrusted())
        m_environment.restartHotkeyService();
}

std::vector<std::string> OnboardingHotkeyStep::keycaps() const
{
    return keycapLabels(m_environment.effectiveBinding(), m_environment.layout);
}

} // namespace TavrinMac
