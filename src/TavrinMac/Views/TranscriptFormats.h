// TranscriptFormats.h - how a saved dictation reads in the history: its length, word count, preview,
// time and date. Pure functions; dates through the given LocaleFormatter.
#pragma once

#include "Platform/Locale/LocaleFormatter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TavrinMac::TranscriptFormats {

using Date = Platform::Locale::LocaleFormatter::Date;

// "%02d:%02d" of the whole seconds (truncated) as minutes and seconds: 75.9 gives "01:15", 6000
// "100:00". A length that is not a finite number of seconds from 0 up to what an integer holds reads
// "00:00".
std::string durationText(double seconds);
// The maximal runs of characters without the Unicode White_Space property (a no-break space separates).
std::int64_t wordCount(std::string_view text);
// True when nothing but white space and line breaks is left.
bool isBlank(std::string_view text);

// The row's two-line preview: "No transcription" for a blank text, else the text with every run of two
// line feeds (left to right, no overlap) replaced by one blank.
struct Preview {
    std::string text;
    bool isPlaceholder = false;
};
Preview preview(std::string_view text);
// `text` with every run of two line feeds replaced by one blank ("\n\n\n" gives " \n").
std::string joiningBlankLines(std::string_view text);

// The row's time: how long ago for a dictation of today (kept current by the widget), else the clock
// time (hour and minute in the locale's style).
std::string rowTime(const Platform::Locale::LocaleFormatter& formatter, Date createdAt, Date now);
// The detail's date: two-digit day and month and the year, in the locale's order ("03/03/2026").
std::string detailDate(const Platform::Locale::LocaleFormatter& formatter, Date createdAt);
std::string clockTime(const Platform::Locale::LocaleFormatter& formatter, Date createdAt);
// "<count> words", the count grouped for the locale (also for 1 and 0).
std::string wordsText(const Platform::Locale::LocaleFormatter& formatter, std::int64_t words);

} // namespace TavrinMac::TranscriptFormats
