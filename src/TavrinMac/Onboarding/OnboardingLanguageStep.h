// OnboardingLanguageStep.h - the first-launch language choice: the active engine's languages as the
// language pane lists them, or "Loading languages..." while the system engine's list is being fetched.
//
// Made with create(); the fetch started on appearing holds the step weakly and is cancelled when it
// leaves. Holds no language state of its own. Main thread only; the engine manager must outlive it.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Views/MacLanguageView.h"

#include <memory>
#include <string_view>
#include <vector>

namespace TavrinMac {

class EngineManager;

class OnboardingLanguageStep : public std::enable_shared_from_this<OnboardingLanguageStep> {
public:
    static constexpr std::string_view title = "Language";
    static constexpr std::string_view subtitle
        = "Tavrin writes in the language you speak. The right model is chosen for you.";
    static constexpr std::string_view loadingText = "Loading languages...";

    static std::shared_ptr<OnboardingLanguageStep> create(
        Platform::Async::MainLoop& loop, EngineManager& engineManager);
    ~OnboardingLanguageStep();
    OnboardingLanguageStep(const OnboardingLanguageStep&) = delete;
    OnboardingLanguageStep& operator=(const OnboardingLanguageStep&) = delete;

    // Shown while the active engine lists no languages.
    bool isLoading() const { return rows().empty(); }
    std::vector<LocaleRow> rows() const { return m_languages.rows(); }
    // A row was clicked: the engine manager stores it at once.
    void select(const LocaleRow& row) { m_languages.select(row); }

    // Fetches the system engine's languages once when there are none yet / stops waiting for them.
    void appear();
    void disappear();

private:
    OnboardingLanguageStep(Platform::Async::MainLoop& loop, EngineManager& engineManager);
    Platform::Async::Task<void> loadLocalesIfNeeded();

    Platform::Async::MainLoop& m_loop;
    EngineManager& m_engineManager;
    MacLanguageView m_languages;
    Platform::Async::TaskHandle m_loadTask;
};

} // namespace TavrinMac
