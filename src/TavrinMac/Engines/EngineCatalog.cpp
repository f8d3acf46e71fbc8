// EngineCatalog.cpp - the catalogue rows and the recommendation rules.
#include "TavrinMac/Engines/EngineCatalog.h"

#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/ParakeetTDTEngine.h"
#include "TavrinMac/Engines/PlatformTexts.h"
#include "TavrinMac/Engines/VentriqEngine.h"

namespace TavrinMac {

namespace {

    std::string sizeDescription(std::string_view prefix, std::int64_t megabytes)
    {
        return std::string(prefix) + std::to_string(megabytes) + " MB";
    }

    std::vector<EngineInfo> buildCatalog()
    {
        std::vector<EngineInfo> rows;
        rows.push_back(EngineInfo { EngineID::appleSpeechAnalyzer, std::string(PlatformTexts::systemEngineDisplayName),
            std::string(PlatformTexts::systemEngineDescription), std::nullopt, {},
            [](const std::string&) { return true; } });
        rows.push_back(EngineInfo { EngineID::ventriq, "Ventriq", sizeDescription("Most languages (99) · ", 632), 632,
            VentriqEngine::supportedLanguageCodes(), [](const std::string&) { return true; } });
        rows.push_back(EngineInfo { EngineID::parakeetTDT, "Parakeet",
            sizeDescription(PlatformTexts::parakeetDescriptionPrefix, 625), 625,
            ParakeetTDTEngine::supportedLanguageCodes(), [](const std::string& identifier) {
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
