// OnboardingLanguageStep.cpp - the list, and fetching the system engine's languages on appearing.
#include "TavrinMac/Onboarding/OnboardingLanguageStep.h"

#include "TavrinMac/Engines/EngineManager.h"

namespace TavrinMac {

std::shared_ptr<OnboardingLanguageStep> OnboardingLanguageStep::create(
    Platform::Async::MainLoop& loop, EngineManager& engineManager)
{
    return std::shared_ptr<OnboardingLanguageStep>(new OnboardingLanguageStep(loop, engineManager));
}

OnboardingLanguageStep::OnboardingLanguageStep(Platform::Async::MainLoop& loop, EngineManager& engineManager)
    : m_loop(loop)
    , m_engineManager(engineManager)
    , m_languages(engineManager)
{
}

OnboardingLanguageStep::~OnboardingLanguageStep() { m_loadTask.cancel(); }

void OnboardingLanguageStep::appear()
{
    m_loadTask.cancel();
    m_loadTask = Platform::Async::startTask(m_loop, weak_from_this(), loadLocalesIfNeeded());
}

void OnboardingLanguageStep::disappear() { m_loadTask.cancel(); }

Platform::Async::Task<void> OnboardingLanguageStep::loadLocalesIfNeeded()
{
    // The list shows by observation of the engine manager once the fetch fills it; no retry.
    if (isLoading())
        co_await m_engineManager.refreshAppleSpeechLocales();
}

} // namespace TavrinMac
