// EngineID.h - which speech engine: the system analyser, the Whisper engine or the Parakeet engine.
//
// Stored and encoded as its raw value text ("appleSpeechAnalyzer", "ventriq", "parakeetTDT"), which
// is also its identity in lists. A plain value; any thread.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace TavrinMac {

enum class EngineID {
    appleSpeechAnalyzer,
    ventriq,
    parakeetTDT,
};

// Every engine, in declaration order.
inline constexpr std::array<EngineID, 3> allEngineIDs { EngineID::appleSpeechAnalyzer, EngineID::ventriq,
    EngineID::parakeetTDT };

// The raw value (equal to the case name).
std::string_view rawValue(EngineID id);

// The engine whose raw value is exactly `rawValue` (case-sensitive); nothing for any other text.
std::optional<EngineID> engineIDFromRawValue(std::string_view rawValue);

std::ostream& operator<<(std::ostream& stream, EngineID id);

} // namespace TavrinMac
