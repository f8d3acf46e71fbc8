// CatalogRow.h - one engine of the model catalogue as shown: the values looked up for it and what
// follows from them (pill, outline, check mark or Use, Delete, the action line, the error line).
// A plain value, built anew each time the list is drawn.
#pragma once

#include "TavrinMac/Engines/DownloadProgress.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace TavrinMac {

struct CatalogRow {
    // Below the title, or instead of it.
    enum class ActionLine { none, progress, preparing, download };

    EngineInfo info;
    bool isActive = false;
    bool isInstalled = false;
    std::optional<DownloadProgress> downloadProgress;
    std::optional<EngineDownloadError> downloadError;
    bool isPreparing = false;
    std::optional<std::string> unsupportedLanguageName;

    // The "Active" pill and the 2-point outline (1 point otherwise), installed or not.
    bool showsActivePill() const { return isActive; }
    double outlineWidth() const { return isActive ? 2.0 : 1.0; }
    // Installed controls: the check mark when active, else "Use"; Delete on every model engine.
    bool showsCheckMark() const { return isInstalled && isActive; }
    bool showsUseButton() const { return isInstalled && !isActive; }
    bool showsDeleteButton() const { return isInstalled && info.id != EngineID::appleSpeechAnalyzer; }

    // The first that holds: progress, preparing, a Download button (not installed, with a size).
    ActionLine actionLine() const;
    // Beside the progress bar: "Preparing…" while the engine loads, else the percentage.
    std::string progressText() const;
    // "Doesn't support <language>".
    std::optional<std::string> unsupportedText() const;
    // The error line's text, and whether "Try Again" follows it (only unknown and network failures).
    std::optional<std::string> errorText() const;
    bool showsTryAgain() const;

    // What this platform shows per engine, not from the catalogue entry.
    std::string blurb() const;
    std::vector<std::string> badges() const;

    // `fraction` x 100 truncated, and "%"; "0%" for a value that is not a number from 0 to 1.
    static std::string percentText(double fraction);
};

} // namespace TavrinMac
