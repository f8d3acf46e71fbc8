// OnboardingModelStep.h - the first-launch model step: one engine card, the system engine when the
// desktop offers one, else Parakeet, with its download or language-data check, progress and error line.
//
// Made with create(); every task it starts holds it weakly, so a download or preparation that
// outlives the step goes on in the engine manager and leaves the step alone. Main thread only.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/EngineDownloadError.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavrinMac {

class EngineManager;

class OnboardingModelStep : public std::enable_shared_from_this<OnboardingModelStep> {
public:
    enum class Column { systemEngine, parakeet };
    // What the card's action area shows: the check mark, the spinner or progress, or the button.
    enum class Action { done, busy, button };

    static constexpr std::string_view title = "The model";
    static constexpr std::string_view footnote = "You can add more speech models anytime — Models in the main window.";

    // `displayLocale` names the selected language in the system engine's description.
    static std::shared_ptr<OnboardingModelStep> create(Platform::Async::MainLoop& loop,
        std::shared_ptr<EngineManager> engineManager, Platform::Locale::Locale displayLocale);

    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    Column column() const;
    std::string subtitle() const;
    std::string cardTitle() const;
    std::vector<std::string> badges() const;
    std::string description() const;

    Action action() const;
    // "Ready" or "Installed".
    std::string doneText() const;
    // "Download Language Data" or "Download".
    std::string buttonTitle() const;
    // Parakeet's download: its fraction and "NN%" ("0%" for a fraction that is not from 0 to 1).
    double progressFraction() const;
    std::string progressText() const;
    // The note under the card; none while it is hidden.
    std::optional<std::string> note() const;
    // The error line; "Try Again" only for unknown and network failures.
    const std::optional<EngineDownloadError>& downloadError() const { return m_downloadError; }
    std::optional<std::string> errorText() const;
    bool showsTryAgain() const;

    // The card's button.
    void download();
    void tryAgain() { download(); }
    // The step came on screen: the system engine's language data counts as ready when its package
    // lists the selected language.
    void appear();

private:
    OnboardingModelStep(Platform::Async::MainLoop& loop, std::shared_ptr<EngineManager> engineManager,
        Platform::Locale::Locale displayLocale);
    void downloadParakeet();
    void prepareLanguageData();
    void finishPreparation(std::exception_ptr error);
    void finishDownload(std::exception_ptr error);
    bool isSelectedLanguageListed() const;
    void changed();

    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<EngineManager> m_engineManager;
    Platform::Locale::Locale m_displayLocale;
    std::optional<EngineDownloadError> m_downloadError;
    bool m_applePreparing = false;
    bool m_applePrepared = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
