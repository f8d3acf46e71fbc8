// ModelCatalogView.h - the model catalogue's behaviour: one row per engine for the selected
// language, and Download, Try Again, Use and Delete model; the last failure per engine is kept
// while the pane lives.
//
// Downloads and the system engine's language preparation run as tasks the pane neither keeps nor
// cancels: they go on in the engine manager after the pane is gone, and then write nothing into it.
// Main thread only.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineID.h"
#include "TavrinMac/Views/CatalogRow.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavrinMac {

class EngineManager;

class ModelCatalogView : public std::enable_shared_from_this<ModelCatalogView> {
public:
    // `displayLocale` names unsupported languages (the user's locale).
    static std::shared_ptr<ModelCatalogView> create(Platform::Async::MainLoop& loop,
        std::shared_ptr<EngineManager> engineManager, Platform::Locale::Locale displayLocale);

    // Kept until replaced; called after every change of the pane's own state.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // The sentence above the rows while no engine is installed.
    bool showsEmptyState() const;
    static std::string emptyStateText();
    std::vector<CatalogRow> rows() const;

    // The selected language's name when `engine` does not list it (a region variant counts as its
    // language); none when it does or when the engine lists nothing.
    std::optional<std::string> unsupportedLanguageName(EngineID engine) const;

    // Download and Try Again.
    void onDownload(EngineID engine);
    // Use.
    void onActivate(EngineID engine);
    // Delete model (no confirmation).
    void onDelete(EngineID engine);
    void prepareAppleLanguageData();

    const std::map<EngineID, EngineDownloadError>& downloadErrors() const { return m_downloadErrors; }
    bool applePreparing() const { return m_applePreparing; }

private:
    ModelCatalogView(Platform::Async::MainLoop& loop, std::shared_ptr<EngineManager> engineManager,
        Platform::Locale::Locale displayLocale);
    void recordFailure(EngineID engine, std::exception_ptr error);
    // The failure as the card shows it: without the errors beneath it, which go to the log.
    static EngineDownloadError shortFailure(EngineDownloadError error);
    void changed();

    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<EngineManager> m_engineManager;
    Platform::Locale::Locale m_displayLocale;
    std::map<EngineID, EngineDownloadError> m_downloadErrors;
    bool m_applePreparing = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
