// EngineCatalog.cpp - the catalogue rows and the recommendation rules.
#include "TavrinMac/Engines/EngineCatalog.h"

#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/ByteCountFormatter.h"
#include "TavrinMac/Engines/ParakeetTDTEngine.h"
#include "TavrinMac/Engines/PlatformTexts.h"
#include "TavrinMac/Engines/VentriqEngine.h"

namespace TavrinMac {

namespace {

    // What this machine fetches and keeps: the publisher's checkpoint of large-v3-turbo (model.safetensors
    // of 1.62 GB and the tokenizer files), converted into a folder of about the same size; the publisher's
    // Parakeet archive of 2.4 GB, converted into a folder of 8-bit weights.
    constexpr std::int64_t whisperDownloadMB = 1'620;
    constexpr std::int64_t whisperInstalledMB = 1'620;
    constexpr std::int64_t parakeetDownloadMB = 2'400;
    constexpr std::int64_t parakeetInstalledMB = 625;

    std::string sizeDescription(std::string_view prefix, std::int64_t downloadMB, std::int64_t installedMB)
    {
        return std::string(prefix) + EngineCatalog::sizeText(downloadMB) + " download · "
            + EngineCatalog::sizeText(installedMB) + " on disk";
    }

    std::vector<EngineInfo> buildCatalog()
    {
        std::vector<EngineInfo> rows;
        rows.push_back(EngineInfo { EngineID::appleSpeechAnalyzer, std::string(PlatformTexts::systemEngineDisplayName),
            std::string(PlatformTexts::systemEngineDescription), std::nullopt, std::nullopt, {},
            [](const std::string&) { return true; } });
        rows.push_back(EngineInfo { EngineID::ventriq, "Ventriq",
            sizeDescription("Most languages (99) · ", whisperDownloadMB, whisperInstalledMB), whisperDownloadMB,
            whisperInstalledMB, VentriqEngine::supportedLanguageCodes(), [](const std::string&) { return true; } });
        rows.push_back(EngineInfo { EngineID::parakeetTDT, "Parakeet",
            sizeDescription(PlatformTexts::parakeetDescriptionPrefix, parakeetDownloadMB, parakeetInstalledMB),
            parakeetDownloadMB, parakeetInstalledMB, ParakeetTDTEngine::supportedLanguageCodes(),
            [](const std::string& identifier) {
                std::optional<std::string> code = EngineCatalog::languageCode(identifier);
                return code && ParakeetTDTEngine::supportedLanguageCodes().contains(*code);
            } });
        return rows;
    }

} // namespace

const std::vector<EngineInfo>& EngineCatalog::rows()
{
    static const std::vector<EngineInfo> rows = buildCatalog();
    return rows;
}

std::optional<EngineInfo> EngineCatalog::engineInfo(EngineID id)
{
    for (const EngineInfo& row : rows()) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

std::optional<std::string> EngineCatalog::currentModelName(EngineID id)
{
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        return std::nullopt;
    case EngineID::ventriq:
        return VentriqEngine::modelVariant();
    case EngineID::parakeetTDT:
        return ParakeetTDTEngine::modelRepository();
    }
    return std::nullopt;
}

std::string EngineCatalog::sizeText(std::int64_t megabytes)
{
    return ByteCountFormatter::fileStyle(megabytes * 1'000'000);
}

std::optional<std::string> EngineCatalog::languageCode(const std::string& localeIdentifier)
{
    std::string code = Platform::Locale::Locale(localeIdentifier).languageCode();
    if (code.empty())
        return std::nullopt;
    return code;
}

bool EngineCatalog::meetsWhisperMemoryRule(std::uint64_t physicalMemoryBytes)
{
    return physicalMemoryBytes > whisperMemoryFloor;
}

std::vector<const EngineInfo*> EngineCatalog::downloadableRows(bool meetsWhisperMemoryRule)
{
    std::vector<const EngineInfo*> downloadable;
    for (const EngineInfo& row : rows()) {
        if (row.id == EngineID::appleSpeechAnalyzer || (row.id == EngineID::ventriq && !meetsWhisperMemoryRule))
            continue;
        downloadable.push_back(&row);
    }
    return downloadable;
}

std::vector<EngineInfo> EngineCatalog::entries(
    const std::string& localeIdentifier, bool systemSpeechAvailable, bool meetsWhisperMemoryRule)
{
    std::vector<EngineInfo> entries;
    if (systemSpeechAvailable)
        entries.push_back(*engineInfo(EngineID::appleSpeechAnalyzer));
    const std::vector<const EngineInfo*> downloadable = downloadableRows(meetsWhisperMemoryRule);
    for (const EngineInfo* row : downloadable) {
        if (row->isRecommendedFor(localeIdentifier))
            entries.push_back(*row);
    }
    for (const EngineInfo* row : downloadable) {
        if (!row->isRecommendedFor(localeIdentifier))
            entries.push_back(*row);
    }
    return entries;
}

EngineID EngineCatalog::recommendedEngine(const std::string& localeIdentifier, const std::set<EngineID>& installed,
    bool meetsWhisperMemoryRule, const std::function<bool()>& systemSpeechAvailable)
{
    const std::vector<const EngineInfo*> candidates = downloadableRows(meetsWhisperMemoryRule);
    for (const EngineInfo* row : candidates) {
        if (installed.contains(row->id) && row->isRecommendedFor(localeIdentifier))
            return row->id;
    }
    for (const EngineInfo* row : candidates) {
        if (installed.contains(row->id))
            return row->id;
    }
    return systemSpeechAvailable() ? EngineID::appleSpeechAnalyzer : EngineID::parakeetTDT;
}

} // namespace TavrinMac
