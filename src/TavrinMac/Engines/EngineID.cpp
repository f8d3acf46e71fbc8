#include "TavrinMac/Engines/EngineID.h"

#include <ostream>

namespace TavrinMac {

std::string_view rawValue(EngineID id)
{
    switch (id) {
    case EngineID::appleSpeechAnalyzer:
        return "appleSpeechAnalyzer";
    case EngineID::ventriq:
        return "ventriq";
    case EngineID::parakeetTDT:
        return "parakeetTDT";
    }
    return "";
}

std::optional<EngineID> engineIDFromRawValue(std::string_view text)
{
    for (EngineID id : allEngineIDs) {
        if (rawValue(id) == text)
            return id;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& stream, EngineID id) { return stream << rawValue(id); }

} // namespace TavrinMac
