// CatalogRow.cpp - the derived values and fixed texts of a catalogue row.
#include "TavrinMac/Views/CatalogRow.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Engines/EngineCatalog.h"
#include "TavrinMac/Views/ViewsTexts.h"

#include <cmath>

namespace TavrinMac {

using Platform::Foundation::localized;

CatalogRow::ActionLine CatalogRow::actionLine() const
{
    if (downloadProgress)
        return ActionLine::progress;
    if (isPreparing)
        return ActionLine::preparing;
    if (!isInstalled && info.downloadSizeMB)
        return ActionLine::download;
    return ActionLine::none;
}

std::string CatalogRow::progressText() const
{
    if (downloadProgress && downloadProgress->isPreparing)
        return localized("Preparing…");
    if (downloadProgress)
        return percentText(downloadProgress->fractionCompleted);
    return isPreparing ? localized("Preparing…") : std::string();
}

std::string CatalogRow::percentText(double fraction)
{
    if (!std::isfinite(fraction) || fraction < 0 || fraction > 1)
        return "0%";
    return std::to_string(static_cast<int>(std::trunc(fraction * 100))) + "%";
}

std::optional<std::string> CatalogRow::unsupportedText() const
{
    if (!unsupportedLanguageName)
        return std::nullopt;
    return localized("Doesn't support ") + *unsupportedLanguageName;
}

std::optional<std::string> CatalogRow::errorText() const
{
    if (!downloadError)
        return std::nullopt;
    return downloadError->description();
}

bool CatalogRow::showsTryAgain() const
{
    return downloadError
        && (downloadError->kind() == EngineDownloadError::Kind::unknown
            || downloadError->kind() == EngineDownloadError::Kind::network);
}

std::string CatalogRow::blurb() const
{
    switch (info.id) {
    case EngineID::appleSpeechAnalyzer:
        return localized(ViewsTexts::systemEngineBlurb);
    case EngineID::ventriq:
        return localized("Adds languages the other models don't cover, like Hindi, Bengali, and Swahili.");
    case EngineID::parakeetTDT:
        return localized(ViewsTexts::parakeetBlurb);
    }
    return {};
}

std::vector<std::string> CatalogRow::badges() const
{
    std::vector<std::string> badges;
    switch (info.id) {
    case EngineID::appleSpeechAnalyzer:
        return { localized("Built in"), localized("Live preview"), localized(ViewsTexts::systemEngineBadgeProvided) };
    case EngineID::ventriq:
        badges = { localized("99 languages") };
        break;
    case EngineID::parakeetTDT:
        badges = { localized("25 languages"), localized(ViewsTexts::parakeetHardwareBadge) };
        break;
    }
    // What this machine downloads and what stays on disk, which differ (the download is converted).
    if (info.downloadSizeMB)
        badges.push_back(localized("%@ download", { EngineCatalog::sizeText(*info.downloadSizeMB) }));
    if (info.installedSizeMB)
        badges.push_back(localized("%@ on disk", { EngineCatalog::sizeText(*info.installedSizeMB) }));
    return badges;
}

} // namespace TavrinMac
