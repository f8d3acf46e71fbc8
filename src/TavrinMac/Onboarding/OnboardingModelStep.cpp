// OnboardingModelStep.cpp - the card's states and the download, preparation and check tasks.
#include "TavrinMac/Onboarding/OnboardingModelStep.h"

#include "Platform/Async/Settled.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Engines/EngineCatalog.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Engines/PlatformTexts.h"
#include "TavrinMac/Views/CatalogRow.h"
#include "TavrinMac/Views/ViewsTexts.h"

namespace TavrinMac {

namespace {

    using Platform::Async::Task;

    Task<void> runStepDownload(std::shared_ptr<EngineManager> manager, std::weak_ptr<OnboardingModelStep> step,
        std::function<void(OnboardingModelStep&, std::exception_ptr)> onEnd)
    {
        auto outcome = co_await Platform::Async::settled(manager->download(EngineID::parakeetTDT));
        if (auto alive = step.lock())
            onEnd(*alive, outcome.error());
    }

    Task<void> runStepPreparation(std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale,
        std::weak_ptr<OnboardingModelStep> step, std::function<void(OnboardingModelStep&, std::exception_ptr)> onEnd)
    {
        auto outcome = co_await Platform::Async::settled(engine->prepare(locale));
        if (auto alive = step.lock())
            onEnd(*alive, outcome.error());
    }

    Task<void> runStepCheck(std::shared_ptr<EngineManager> manager, std::weak_ptr<OnboardingModelStep> step,
        std::function<void(OnboardingModelStep&)> onEnd)
    {
        if (manager->appleSpeechLocaleIDs().empty())
            co_await Platform::Async::settled(manager->refreshAppleSpeechLocales());
        if (auto alive = step.lock())
            onEnd(*alive);
    }

} // namespace

std::shared_ptr<OnboardingModelStep> OnboardingModelStep::create(Platform::Async::MainLoop& loop,
    std::shared_ptr<EngineManager> engineManager, Platform::Locale::Locale displayLocale)
{
    return std::shared_ptr<OnboardingModelStep>(
        new OnboardingModelStep(loop, std::move(engineManager), std::move(displayLocale)));
}

OnboardingModelStep::OnboardingModelStep(Platform::Async::MainLoop& loop, std::shared_ptr<EngineManager> engineManager,
    Platform::Locale::Locale displayLocale)
    : m_loop(loop)
    , m_engineManager(std::move(engineManager))
    , m_displayLocale(std::move(displayLocale))
{
}

OnboardingModelStep::Column OnboardingModelStep::column() const
{
    // The engine manager makes the system engine exactly when the desktop offers system speech.
    return m_engineManager->appleEngine() ? Column::systemEngine : Column::parakeet;
}

std::string OnboardingModelStep::subtitle() const
{
    return std::string(column() == Column::systemEngine ? PlatformTexts::systemEngineOnboardingSubtitle
                                                        : PlatformTexts::parakeetOnboardingSubtitle);
}

std::string OnboardingModelStep::cardTitle() const
{
    return column() == Column::systemEngine ? std::string(PlatformTexts::systemEngineDisplayName) : "Parakeet";
}

std::vector<std::string> OnboardingModelStep::badges() const
{
    if (column() == Column::systemEngine)
        return { "Built in", "Live preview", "On device" };
    // The sizes say what this machine downloads and keeps; the subtitle already says it runs here.
    const std::optional<EngineInfo> parakeet = EngineCatalog::engineInfo(EngineID::parakeetTDT);
    return { EngineCatalog::sizeText(parakeet->downloadSizeMB.value_or(0)) + " download",
        EngineCatalog::sizeText(parakeet->installedSizeMB.value_or(0)) + " on disk", "25 languages" };
}

std::string OnboardingModelStep::description() const
{
    if (column() == Column::parakeet)
        return std::string(ViewsTexts::parakeetBlurb);
    const std::string& identifier = m_engineManager->selectedLocaleIdentifier();
    std::string name = Platform::Locale::Locale(identifier).displayName(m_displayLocale);
    if (name.empty())
        name = identifier;
    return "Language data for " + name + " comes from the system.";
}

OnboardingModelStep::Action OnboardingModelStep::action() const
{
    if (column() == Column::systemEngine)
        return m_applePrepared ? Action::done : m_applePreparing ? Action::busy : Action::button;
    if (m_engineManager->installedEngines().contains(EngineID::parakeetTDT))
        return Action::done;
    return m_engineManager->downloadingEngines().contains(EngineID::parakeetTDT) ? Action::busy : Action::button;
}

std::string OnboardingModelStep::doneText() const { return column() == Column::systemEngine ? "Ready" : "Installed"; }

std::string OnboardingModelStep::buttonTitle() const
{
    return column() == Column::systemEngine ? "Download Language Data" : "Download";
}

double OnboardingModelStep::progressFraction() const
{
    const auto& downloads = m_engineManager->downloadingEngines();
    const auto found = downloads.find(EngineID::parakeetTDT);
    return found == downloads.end() ? 0.0 : found->second.fractionCompleted;
}

std::string OnboardingModelStep::progressText() const { return CatalogRow::percentText(progressFraction()); }

std::optional<std::string> OnboardingModelStep::note() const
{
    if (column() == Column::systemEngine) {
        if (m_applePrepared)
            return std::nullopt;
        return std::string(PlatformTexts::systemEngineOnboardingNote);
    }
    if (action() != Action::button)
        return std::nullopt;
    return "Without a model, Tavrin cannot transcribe. You can skip this and download later — Tavrin will point it "
           "out when you try to dictate.";
}

std::optional<std::string> OnboardingModelStep::errorText() const
{
    CatalogRow row;
    row.downloadError = m_downloadError;
    return row.errorText();
}

bool OnboardingModelStep::showsTryAgain() const
{
    CatalogRow row;
    row.downloadError = m_downloadError;
    return row.showsTryAgain();
}

void OnboardingModelStep::download()
{
    if (column() == Column::systemEngine)
        prepareLanguageData();
    else
        downloadParakeet();
}

void OnboardingModelStep::downloadParakeet()
{
    m_downloadError.reset();
    changed();
    Platform::Async::startTask(m_loop,
        runStepDownload(m_engineManager, weak_from_this(),
            [](OnboardingModelStep& step, std::exception_ptr error) { step.finishDownload(error); }));
}

void OnboardingModelStep::finishDownload(std::exception_ptr error)
{
    if (error)
        m_downloadError = EngineDownloadError::classifying(error);
    changed();
}

void OnboardingModelStep::prepareLanguageData()
{
    std::shared_ptr<SpeechEngine> engine = m_engineManager->appleEngine();
    if (m_applePreparing || !engine)
        return;
    m_downloadError.reset();
    m_applePreparing = true;
    changed();
    Platform::Async::startTask(m_loop,
        runStepPreparation(std::move(engine), Platform::Locale::Locale(m_engineManager->selectedLocaleIdentifier()),
            weak_from_this(),
            [](OnboardingModelStep& step, std::exception_ptr error) { step.finishPreparation(error); }));
}

void OnboardingModelStep::finishPreparation(std::exception_ptr error)
{
    if (error)
        m_downloadError = EngineDownloadError::classifying(error);
    else
        m_applePrepared = true;
    m_applePreparing = false;
    changed();
}

void OnboardingModelStep::appear()
{
    if (column() != Column::systemEngine || m_applePrepared)
        return;
    Platform::Async::startTask(m_loop, runStepCheck(m_engineManager, weak_from_this(), [](OnboardingModelStep& step) {
        if (!step.m_applePrepared && step.isSelectedLanguageListed()) {
            step.m_applePrepared = true;
            step.changed();
        }
    }));
}

bool OnboardingModelStep::isSelectedLanguageListed() const
{
    const std::string& selected = m_engineManager->selectedLocaleIdentifier();
    const std::optional<std::string> language = EngineManager::languageCode(selected);
    for (const std::string& listed : m_engineManager->appleSpeechLocaleIDs())
        if (listed == selected || (language && EngineManager::languageCode(listed) == language))
            return true;
    return false;
}

void OnboardingModelStep::changed()
{
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
