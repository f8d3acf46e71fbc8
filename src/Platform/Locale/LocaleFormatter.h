// LocaleFormatter.h - calendar days, dates, numbers, relative times and upper case as a locale writes
// them, in one time zone (ICU underneath).
//
// The locale and the time zone are given, never read from the process, so lists grouped by day
// come out the same on every machine in tests. Immutable after creation; any thread.
#pragma once

#include "Platform/Locale/Locale.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Locale {

class LocaleFormatter {
public:
    using Date = std::chrono::system_clock::time_point;

    // `timeZoneID` is an Olson identifier ("Europe/Berlin"); empty takes the system's zone. An
    // unknown identifier falls back to UTC.
    LocaleFormatter(Locale locale, std::string timeZoneID = {});
    LocaleFormatter(const LocaleFormatter&) = delete;
    LocaleFormatter& operator=(const LocaleFormatter&) = delete;

    const Locale& locale() const { return m_locale; }

    // The first instant of the calendar day that holds `date`.
    Date startOfDay(Date date) const;
    // Whole calendar days from the day of `from` to the day of `to` (1 when `to` is the next day).
    int daysBetween(Date from, Date to) const;

    // `date` by an ICU skeleton, fields in the locale's order and punctuation ("dMMMMy": 3 March
    // 2026; "jm": 3:04 PM; "ddMMy": 03/03/2026).
    std::string format(Date date, std::string_view skeleton) const;
    // A whole number with the locale's grouping ("1,000" in en_US, "1.000" in de_DE).
    std::string formatInteger(std::int64_t value) const;
    // How long ago `date` was at `now`, in the locale's words ("5 minutes ago"; "now" below a minute).
    std::string relativeTime(Date date, Date now) const;
    // `text` (UTF-8) in upper case by the locale's rules.
    std::string upperCase(std::string_view text) const;

private:
    Locale m_locale;
    std::string m_timeZoneID;
};

} // namespace Platform::Locale
