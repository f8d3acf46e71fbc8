// OnboardingLiveTestStep.cpp - the rehearsal flag, the state handling and the late paste check.
#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"

#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Task.h"

namespace TavrinMac {

using Kind = RecordingState::Kind;

std::shared_ptr<OnboardingLiveTestStep> OnboardingLiveTestStep::create(Environment environment, bool& passed)
{
    return std::shared_ptr<OnboardingLiveTestStep>(new OnboardingLiveTestStep(std::move(environment), passed));
}

OnboardingLiveTestStep::OnboardingLiveTestStep(Environment environment, bool& passed)
    : m_environment(std::move(environment))
    , m_passed(passed)
{
}

void OnboardingLiveTestStep::beginRehearsal()
{
    if (m_environment.restartHotkeyIfTrustChanged)
        m_environment.restartHotkeyIfTrustChanged();
    m_mockFieldFocused = true;
    m_environment.setRehearsal(true);
    changed();
}

void OnboardingLiveTestStep::endRehearsal() { m_environment.setRehearsal(false); }

void OnboardingLiveTestStep::toggleRecording()
{
    switch (m_environment.state().kind()) {
    case Kind::recording:
        m_environment.stopRecording();
        return;
    case Kind::processing:
        return;
    case Kind::idle:
    case Kind::done:
    case Kind::error:
        m_environment.startRecording();
        return;
    }
}

void OnboardingLiveTestStep::handleStateChange(const RecordingState& state)
{
    switch (state.kind()) {
    case Kind::error:
        // The session clears the flag when nothing was recognised; the next try is a rehearsal again.
        if (!m_passed)
            m_environment.setRehearsal(true);
        break;
    case Kind::done: {
        m_passed = true;
        const auto result = m_environment.lastPasteResult();
        if (result != AutoPasteService::PasteResult::success)
            fillFromClipboard(state.text());
        else
            Platform::Async::startTask(m_environment.loop, weak_from_this(), checkPasteLanded(state.text()));
        break;
    }
    case Kind::idle:
    case Kind::recording:
    case Kind::processing:
        break;
    }
    changed();
}

Platform::Async::Task<void> OnboardingLiveTestStep::checkPasteLanded(std::string text)
{
    co_await Platform::Async::sleepFor(m_environment.loop, pasteCheckDelay);
    // A paste that went elsewhere: show the clipboard's text in the field instead.
    if (m_mockText.find(text) == std::string::npos) {
        fillFromClipboard(text);
        changed();
    }
}

void OnboardingLiveTestStep::fillFromClipboard(const std::string& dictated)
{
    std::optional<std::string> clipboard = m_environment.clipboardText ? m_environment.clipboardText() : std::nullopt;
    m_mockText = clipboard ? std::move(*clipboard) : dictated;
}

void OnboardingLiveTestStep::setMockText(std::string text)
{
    m_mockText = std::move(text);
    changed();
}

std::string OnboardingLiveTestStep::recordButtonTitle() const
{
    return std::string(m_environment.state().kind() == Kind::recording ? stopTitle : recordTitle);
}

bool OnboardingLiveTestStep::isRecordButtonEnabled() const { return m_environment.state().kind() != Kind::processing; }

std::optional<OnboardingLiveTestStep::Status> OnboardingLiveTestStep::status() const
{
    const RecordingState state = m_environment.state();
    if (state.kind() == Kind::error && state.error()) {
        Status status { state.error()->message(), StatusTone::error, {} };
        if (state.error()->kind() == RecordingError::Kind::modelMissing)
            status.hint = std::string(modelMissingHint);
        return status;
    }
    if (m_environment.statusMessage) {
        if (std::optional<std::string> message = m_environment.statusMessage())
            return Status { std::move(*message), StatusTone::tertiary, {} };
    }
    if (state.kind() == Kind::recording)
        return Status { std::string(listening), StatusTone::tertiary, {} };
    if (state.kind() == Kind::processing)
        return Status { std::string(transcribing), StatusTone::tertiary, {} };
    if ((state.kind() == Kind::idle || state.kind() == Kind::done) && m_passed)
        return Status { std::string(copied), StatusTone::success, {} };
    return std::nullopt;
}

void OnboardingLiveTestStep::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
