// OnboardingPermissionsStep.cpp - the permission poll and the hotkey restart on a trust change.
#include "TavrinMac/Onboarding/OnboardingPermissionsStep.h"

#include "Platform/Async/SleepFor.h"

namespace TavrinMac {

namespace {

    bool askPermission(const std::function<bool()>& ask) { return ask && ask(); }

    void runPermissionAction(const std::function<void()>& action)
    {
        if (action)
            action();
    }

} // namespace

std::shared_ptr<OnboardingPermissionsStep> OnboardingPermissionsStep::create(Environment environment)
{
    return std::shared_ptr<OnboardingPermissionsStep>(new OnboardingPermissionsStep(std::move(environment)));
}

OnboardingPermissionsStep::OnboardingPermissionsStep(Environment environment)
    : m_environment(std::move(environment))
    , m_micStatus(askPermission(m_environment.hasAudioInput) ? MicrophoneStatus::authorized : MicrophoneStatus::denied)
    , m_accessibilityTrusted(askPermission(m_environment.isInputAccessGranted))
{
}

OnboardingPermissionsStep::~OnboardingPermissionsStep() { m_pollTask.cancel(); }

void OnboardingPermissionsStep::appear()
{
    m_pollTask.cancel();
    m_pollTask = Platform::Async::startTask(m_environment.loop, weak_from_this(), pollPermissions());
}

void OnboardingPermissionsStep::disappear() { m_pollTask.cancel(); }

Platform::Async::Task<void> OnboardingPermissionsStep::pollPermissions()
{
    for (;;) {
        Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
        if (self.isCancelled())
            co_return;
        pollOnce();
        co_await Platform::Async::sleepFor(m_environment.loop, pollInterval);
    }
}

void OnboardingPermissionsStep::pollOnce()
{
    bool isChanged = false;
    const MicrophoneStatus microphone
        = askPermission(m_environment.hasAudioInput) ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
    if (microphone != m_micStatus) {
        m_micStatus = microphone;
        isChanged = true;
    }
    const bool trusted = askPermission(m_environment.isInputAccessGranted);
    if (trusted != m_accessibilityTrusted) {
        m_accessibilityTrusted = trusted;
        isChanged = true;
        // Only a change seen here restarts the service, and only when the service sees it otherwise.
        if (askPermission(m_environment.isInputAccessGranted) != askPermission(m_environment.hotkeyServiceTrusted))
            runPermissionAction(m_environment.restartHotkeyService);
    }
    if (isChanged)
        changed();
}

void OnboardingPermissionsStep::openMicrophoneSettings() { runPermissionAction(m_environment.openSoundSettings); }

void OnboardingPermissionsStep::requestAccessibility() { runPermissionAction(m_environment.openInputAccessHelp); }

void OnboardingPermissionsStep::openAccessibilitySettings()
{
    runPermissionAction(m_environment.openAccessibilitySettings);
}

void OnboardingPermissionsStep::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
