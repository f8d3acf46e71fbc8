// ScriptMajority.cpp - counting letters per script with ICU.
#include "Platform/Text/ScriptMajority.h"

#include "Platform/Text/Utf16.h"

#include <unicode/uscript.h>

#include <cstdint>

namespace Platform::Text {

// Tallies code points by script and names a language when one group holds more than half of those
// counted. Common, inherited and unknown scripts are skipped before the total grows, so spaces and
// digits do not dilute the share. Other scripts, such as Latin, raise the total without a tally of
// their own.
std::optional<std::string> scriptMajorityLanguage(std::string_view utf8)
{
    const std::u16string text = utf16(utf8);
    std::int64_t han = 0;
    std::int64_t kana = 0;
    std::int64_t thai = 0;
    std::int64_t lao = 0;
    std::int64_t myanmar = 0;
    std::int64_t counted = 0;
    for (std::size_t index = 0; index < text.size(); index = nextScalarIndex(text, index)) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(scalarAt(text, index)), &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN)
            continue;
        ++counted;
        switch (script) {
        case USCRIPT_HAN:
            ++han;
            break;
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA:
        case USCRIPT_KATAKANA_OR_HIRAGANA:
            ++kana;
            break;
        case USCRIPT_THAI:
            ++thai;
            break;
        case USCRIPT_LAO:
            ++lao;
            break;
        case USCRIPT_MYANMAR:
            ++myanmar;
            break;
        default:
            break;
        }
    }
    // Strictly more than half: 5 of 10 fails, 6 passes. With nothing counted, 0 > 0 fails in each
    // test.
    const auto majority = [counted](std::int64_t count) { return count * 2 > counted; };
    // With 20 Han, 2 kana give 20 >= 22, false, so "zh"; 3 kana give 30 >= 23, so "ja".
    if (majority(han + kana))
        return kana > 0 && kana * 10 >= han + kana ? "ja" : "zh";
    if (majority(thai))
        return "th";
    if (majority(lao))
        return "lo";
    if (majority(myanmar))
        return "my";
    return std::nullopt;
}

} // namespace Platform::Text
