// EngineCatalog.h - the engines the application offers (system speech, Whisper, Parakeet) and the rules
// that recommend one: which rows the model catalogue shows, in what order, and the automatic choice.
//
// Static and stateless: the catalogue is built once and never changes, so any thread may read it. The
// facts about the machine (system speech present, enough memory for Whisper) and the installed engines
// come from the caller, which is EngineManager on the main thread.
#pragma once

#include "TavrinMac/Engines/EngineID.h"
#include "TavrinMac/Engines/EngineInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TavrinMac {

class EngineCatalog {
public:
    // Physical memory a machine must exceed for the Whisper engine to be offered.
    static constexpr std::uint64_t whisperMemoryFloor = 5'000'000'000;

    // The three rows: system engine, Whisper, Parakeet.
    static const std::vector<EngineInfo>& rows();
    // The row of an engine, or nothing.
    static std::optional<EngineInfo> engineInfo(EngineID id);
    // The model this build installs for an engine (none for the system engine).
    static std::optional<std::string> currentModelName(EngineID id);
    // The language code of a locale identifier ("en" for "en_US"), or nothing.
    static std::optional<std::string> languageCode(const std::string& localeIdentifier);
    // A size of the catalogue as the cards show it ("2.4 GB", "625 MB"); the cards add "download" or
    // "on disk".
    static std::string sizeText(std::int64_t megabytes);
    // Whether a machine with this much memory may run the Whisper engine.
    static bool meetsWhisperMemoryRule(std::uint64_t physicalMemoryBytes);

    // The rows for the model catalogue: the system row (when available), then the downloadable rows
    // recommended for the locale, then the rest, each in catalogue order.
    static std::vector<EngineInfo> entries(
        const std::string& localeIdentifier, bool systemSpeechAvailable, bool meetsWhisperMemoryRule);
    // The automatic choice: the first installed downloadable engine recommended for the locale, else the
    // first installed one, else the system engine when available (asked only then), else Parakeet.
    static EngineID recommendedEngine(const std::string& localeIdentifier, const std::set<EngineID>& installed,
        bool meetsWhisperMemoryRule, const std::function<bool()>& systemSpeechAvailable);

private:
    // The downloadable rows this machine may offer, in catalogue order.
    static std::vector<const EngineInfo*> downloadableRows(bool meetsWhisperMemoryRule);
};

} // namespace TavrinMac
