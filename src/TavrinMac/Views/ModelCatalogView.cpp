// ModelCatalogView.cpp - catalogue rows and the download, preparation, use and delete actions.
#include "TavrinMac/Views/ModelCatalogView.h"

#include "Platform/Async/Settled.h"
#include "Platform/Async/Task.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Engines/SpeechEngine.h"
#include "TavrinMac/Views/Log.h"

namespace TavrinMac {

using Platform::Async::Task;
using Platform::Foundation::localized;

namespace {

    // Neither task holds the pane: the work belongs to the engine manager and outlives the pane.
    Task<void> runCatalogDownload(std::shared_ptr<EngineManager> manager, EngineID engine,
        std::weak_ptr<ModelCatalogView> pane, std::function<void(ModelCatalogView&, std::exception_ptr)> onFailure)
    {
        auto outcome = co_await Platform::Async::settled(manager->download(engine));
        if (outcome.hasValue())
            co_return;
        if (auto alive = pane.lock())
            onFailure(*alive, outcome.error());
    }

    Task<void> runApplePreparation(std::shared_ptr<SpeechEngine> engine, Platform::Locale::Locale locale,
        std::weak_ptr<ModelCatalogView> pane, std::function<void(ModelCatalogView&, std::exception_ptr)> onEnd)
    {
        auto outcome = co_await Platform::Async::settled(engine->prepare(locale));
        if (auto alive = pane.lock())
            onEnd(*alive, outcome.error());
    }

} // namespace

std::shared_ptr<ModelCatalogView> ModelCatalogView::create(Platform::Async::MainLoop& loop,
    std::shared_ptr<EngineManager> engineManager, Platform::Locale::Locale displayLocale)
{
    return std::shared_ptr<ModelCatalogView>(
        new ModelCatalogView(loop, std::move(engineManager), std::move(displayLocale)));
}

ModelCatalogView::ModelCatalogView(Platform::Async::MainLoop& loop, std::shared_ptr<EngineManager> engineManager,
    Platform::Locale::Locale displayLocale)
    : m_loop(loop)
    , m_engineManager(std::move(engineManager))
    , m_displayLocale(std::move(displayLocale))
{
}

void ModelCatalogView::changed()
{
    if (m_onChange)
        m_onChange();
}

bool ModelCatalogView::showsEmptyState() const { return m_engineManager->installedEngines().empty(); }

std::string ModelCatalogView::emptyStateText()
{
    return localized("No model installed yet. Download one so Tavrin can transcribe.");
}

std::vector<CatalogRow> ModelCatalogView::rows() const
{
    const EngineManager& manager = *m_engineManager;
    const EngineID active = manager.activeEngineID();
    auto progressOf = [&manager](EngineID id) -> std::optional<DownloadProgress> {
        const auto found = manager.downloadingEngines().find(id);
        if (found == manager.downloadingEngines().end())
            return std::nullopt;
        return found->second;
    };
    auto errorOf = [this](EngineID id) -> std::optional<EngineDownloadError> {
        const auto found = m_downloadErrors.find(id);
        if (found == m_downloadErrors.end())
            return std::nullopt;
        return found->second;
    };
    std::vector<CatalogRow> rows;
    for (EngineInfo& info : manager.catalogEntries(manager.selectedLocaleIdentifier())) {
        const EngineID id = info.id;
        rows.push_back(CatalogRow {
            .info = std::move(info),
            .isActive = id == active,
            .isInstalled = manager.installedEngines().contains(id),
            .downloadProgress = progressOf(id),
            .downloadError = errorOf(id),
            .isPreparing = id == EngineID::appleSpeechAnalyzer && m_applePreparing,
            .unsupportedLanguageName = unsupportedLanguageName(id),
        });
    }
    return rows;
}

std::optional<std::string> ModelCatalogView::unsupportedLanguageName(EngineID engine) const
{
    const auto locales = m_engineManager->supportedLocales(engine);
    if (locales.empty())
        return std::nullopt;
    const std::string& selected = m_engineManager->selectedLocaleIdentifier();
    const std::optional<std::string> language = EngineManager::languageCode(selected);
    for (const auto& locale : locales) {
        if (locale.identifier() == selected)
            return std::nullopt;
        if (language && locale.languageCode() == *language)
            return std::nullopt;
    }
    const Platform::Locale::Locale named(language.value_or(selected));
    const std::string name = named.displayName(m_displayLocale);
    // ICU echoes an identifier it has no name for.
    if (name.empty() || name == named.identifier())
        return selected;
    return name;
}

EngineDownloadError ModelCatalogView::shortFailure(EngineDownloadError error)
{
    // A model's load failure names the chain of errors beneath it in one closing parenthesis: the card
    // shows the failure itself, the log keeps the chain. Texts that merely hold a parenthesis, such as
    // "Download of “config.json” failed (HTTP 404).", stay whole.
    if (error.kind() != EngineDownloadError::Kind::unknown)
        return error;
    const std::string& message = error.message();
    if (message.empty() || message.back() != ')')
        return error;
    std::string::size_type opening = message.size() - 1;
    for (int depth = 0; opening-- > 0;) {
        if (message[opening] == ')')
            ++depth;
        else if (message[opening] == '(' && depth-- == 0)
            break;
    }
    if (opening == std::string::npos || opening == 0 || message[opening - 1] != ' ')
        return error;
    ViewsLog::modelCatalog().error(std::string("Model download failed: ") + error.what());
    return EngineDownloadError::unknown(message.substr(0, opening - 1));
}

void ModelCatalogView::recordFailure(EngineID engine, std::exception_ptr error)
{
    m_downloadErrors.insert_or_assign(engine, shortFailure(EngineDownloadError::classifying(error)));
    changed();
}

void ModelCatalogView::onDownload(EngineID engine)
{
    if (engine == EngineID::appleSpeechAnalyzer) {
        prepareAppleLanguageData();
        return;
    }
    if (m_downloadErrors.erase(engine))
        changed();
    Platform::Async::startTask(m_loop,
        runCatalogDownload(m_engineManager, engine, weak_from_this(),
            [engine](ModelCatalogView& pane, std::exception_ptr error) { pane.recordFailure(engine, error); }));
}

void ModelCatalogView::prepareAppleLanguageData()
{
    if (m_applePreparing)
        return;
    std::shared_ptr<SpeechEngine> engine = m_engineManager->appleEngine();
    if (!engine)
        return;
    m_downloadErrors.erase(EngineID::appleSpeechAnalyzer);
    m_applePreparing = true;
    changed();
    Platform::Locale::Locale locale(m_engineManager->selectedLocaleIdentifier());
    Platform::Async::startTask(m_loop,
        runApplePreparation(std::move(engine), std::move(locale), weak_from_this(),
            [](ModelCatalogView& pane, std::exception_ptr error) {
                if (error)
                    pane.m_downloadErrors.insert_or_assign(
                        EngineID::appleSpeechAnalyzer, EngineDownloadError::classifying(error));
                pane.m_applePreparing = false;
                pane.changed();
            }));
}

void ModelCatalogView::onActivate(EngineID engine)
{
    m_engineManager->setManualEngineOverride(engine);
    if (m_engineManager->activeEngineID() == EngineID::appleSpeechAnalyzer)
        prepareAppleLanguageData();
    changed();
}

void ModelCatalogView::onDelete(EngineID engine)
{
    m_engineManager->deleteModel(engine);
    changed();
}

} // namespace TavrinMac
