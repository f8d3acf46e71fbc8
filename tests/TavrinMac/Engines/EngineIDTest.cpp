#include "TavrinMac/Engines/EngineID.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TavrinMac;

TEST(EngineID, allCasesAreListedInDeclarationOrderWithTheirRawValues)
{
    std::vector<std::string_view> raw;
    for (EngineID id : allEngineIDs)
        raw.push_back(rawValue(id));
    EXPECT_EQ(raw, (std::vector<std::string_view> { "appleSpeechAnalyzer", "ventriq", "parakeetTDT" }));
}

TEST(EngineID, onlyTheExactRawValuesParse)
{
    const std::vector<std::pair<std::string, std::optional<EngineID>>> cases {
        { "appleSpeechAnalyzer", EngineID::appleSpeechAnalyzer },
        { "ventriq", EngineID::ventriq },
        { "parakeetTDT", EngineID::parakeetTDT },
        { "Ventriq", std::nullopt },
        { "VENTRIQ", std::nullopt },
        { "parakeettdt", std::nullopt },
        { "", std::nullopt },
        { " ventriq", std::nullopt },
        { "ventriq ", std::nullopt },
        { std::string("ventriq\0", 8), std::nullopt },
        { "whisper", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(engineIDFromRawValue(text), expected) << '"' << text << '"';
}
