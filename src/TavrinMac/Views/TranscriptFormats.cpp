// TranscriptFormats.cpp - durations, words, previews and dates of a dictation.
#include "TavrinMac/Views/TranscriptFormats.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Text/Trimming.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>

namespace TavrinMac::TranscriptFormats {

std::string durationText(double seconds)
{
    // Above this a double no longer converts to a 64-bit integer.
    constexpr double largest = 9.2e18;
    // Has to come before the cast: converting NaN, an infinity or a value beyond the integer's
    // range is undefined behaviour. The isfinite test covers NaN, for which both comparisons are
    // false.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= largest)
        return "00:00";
    const auto whole = static_cast<long long>(std::trunc(seconds));
    char buffer[48];
    // Minutes are not folded into hours and may grow past two digits. The largest accepted length
    // has 18 minute digits, which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", whole / 60, whole % 60);
    return buffer;
}

std::int64_t wordCount(std::string_view text)
{
    std::int64_t words = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    // There is no increment here because U8_NEXT moves i past each character, however many bytes
    // it has.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // A malformed byte counts as a letter, not as a separator.
        const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        // A word is counted at its first character only. In " a  b" the count rises at a and at b;
        // the leading and doubled blanks add nothing.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

bool isBlank(std::string_view text) { return trimmingWhitespaceAndNewlines(std::string(text)).empty(); }

Preview preview(std::string_view text)
{
    // The flag lets a caller tell the placeholder from a dictation that happens to contain the
    // same words.
    if (isBlank(text))
        return { Platform::Foundation::localized("No transcription"), true };
    return { joiningBlankLines(text), false };
}

std::string joiningBlankLines(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is tested before the next byte is read, so a line feed at the very end is
        // kept. "a\n\nb" becomes "a b", and "a\nb" stays as it is. Comparing bytes is enough, as
        // UTF-8 never uses the line feed's value inside a longer character.
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            joined += ' ';
            // Steps over the second line feed, so it cannot also begin another pair.
            ++i;
        } else {
            joined += text[i];
        }
    }
    return joined;
}

std::string rowTime(const Platform::Locale::LocaleFormatter& formatter, Date createdAt, Date now)
{
    // Zero days apart selects the relative form; any other difference, including a negative one,
    // gives the clock time.
    if (formatter.daysBetween(createdAt, now) == 0)
        return formatter.relativeTime(createdAt, now);
    return clockTime(formatter, createdAt);
}

std::string detailDate(const Platform::Locale::LocaleFormatter& formatter, Date createdAt)
{
    return formatter.format(createdAt, "ddMMy");
}

std::string clockTime(const Platform::Locale::LocaleFormatter& formatter, Date createdAt)
{
    return formatter.format(createdAt, "jm");
}

std::string wordsText(const Platform::Locale::LocaleFormatter& formatter, std::int64_t words)
{
    return Platform::Foundation::localized("%@ words", { formatter.formatInteger(words) });
}

} // namespace TavrinMac::TranscriptFormats
