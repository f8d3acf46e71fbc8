// MacOnboardingView.cpp - navigation, the ring and the login switch of the first-launch window.
#include "TavrinMac/Onboarding/MacOnboardingView.h"
#include "TavrinMac/Views/LoginItemChoice.h"

#include "Platform/Desktop/Session/LoginItem.h"
#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Shell/TavrinMacApp.h"

#include <cmath>
#include <exception>

namespace TavrinMac {

using Platform::Desktop::LoginItem;

MacOnboardingView::MacOnboardingView(Environment environment)
    : m_environment(std::move(environment))
    , m_launchAtLogin(m_environment.loginItem.status() == LoginItem::Status::enabled)
{
}

std::optional<MacOnboardingView::Step> MacOnboardingView::step(int rawValue)
{
    if (rawValue < 0 || rawValue >= static_cast<int>(allSteps.size()))
        return std::nullopt;
    return allSteps[static_cast<std::size_t>(rawValue)];
}

void MacOnboardingView::markLiveTestPassed()
{
    if (m_liveTestPassed)
        return;
    m_liveTestPassed = true;
    changed();
}

bool MacOnboardingView::isLiveTestBusy() const
{
    if (m_step != Step::liveTest || !m_environment.dictationState)
        return false;
    const RecordingState::Kind kind = m_environment.dictationState().kind();
    return kind == RecordingState::Kind::recording || kind == RecordingState::Kind::processing;
}

bool MacOnboardingView::canContinue() const
{
    if (m_step != Step::liveTest)
        return true;
    return m_liveTestPassed && !isLiveTestBusy();
}

double MacOnboardingView::progressFraction() const { return rawValue(m_step) / 7.0; }

int MacOnboardingView::progressPercent(double fraction)
{
    if (!std::isfinite(fraction))
        return 0;
    return static_cast<int>(std::trunc(fraction * 100.0));
}

std::string MacOnboardingView::progressText(double fraction) { return std::to_string(progressPercent(fraction)) + "%"; }

std::string MacOnboardingView::primaryTitle() const
{
    switch (m_step) {
    case Step::welcome:
        return "Get Started";
    case Step::finish:
        return "Start Dictating";
    default:
        return "Continue";
    }
}

void MacOnboardingView::advance()
{
    if (!canContinue())
        return;
    if (m_step == Step::finish) {
        complete();
        return;
    }
    m_step = *step(rawValue(m_step) + 1);
    changed();
}

void MacOnboardingView::goBack()
{
    if (isLiveTestBusy())
        return;
    const std::optional<Step> previous = step(rawValue(m_step) - 1);
    if (!previous)
        return;
    m_step = *previous;
    changed();
}

void MacOnboardingView::skip()
{
    if (!isSkipShown() || isLiveTestBusy())
        return;
    complete();
}

void MacOnboardingView::complete()
{
    m_environment.preferences.setFlag(TavrinMacApp::onboardingKey, true);
    if (m_environment.dismiss)
        m_environment.dismiss();
}

void MacOnboardingView::setLaunchAtLogin(bool enabled)
{
    if (enabled == m_launchAtLogin)
        return;
    m_launchAtLogin = enabled;
    changed();
    updateLoginItem(enabled);
}

void MacOnboardingView::updateLoginItem(bool enabled)
{
    if (auto actual = applyLoginItemChoice(m_environment.loginItem, enabled))
        setLaunchAtLogin(*actual);
}

void MacOnboardingView::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
