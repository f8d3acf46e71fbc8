// LocaleFormatter.cpp - ICU calendars, date patterns, number and relative-time formatters.
#include "Platform/Locale/LocaleFormatter.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace Platform::Locale {

namespace {

    icu::Locale icuLocale(const Locale& locale) { return icu::Locale(locale.identifier().c_str()); }

    UDate toUDate(LocaleFormatter::Date date)
    {
        return UDate(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    }

    // Milliseconds are all ICU keeps; what is below them is carried over by the callers.
    LocaleFormatter::Date fromUDate(UDate date)
    {
        return LocaleFormatter::Date(std::chrono::duration_cast<LocaleFormatter::Date::duration>(
            std::chrono::milliseconds(std::int64_t(std::llround(date)))));
    }

    std::string utf8(const icu::UnicodeString& text)
    {
        std::string result;
        text.toUTF8String(result);
        return result;
    }

    icu::TimeZone* makeZone(const std::string& identifier)
    {
        if (identifier.empty())
            return icu::TimeZone::createDefault();
        icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier));
        if (*zone == icu::TimeZone::getUnknown()) {
            delete zone;
            return icu::TimeZone::getGMT()->clone();
        }
        return zone;
    }

    std::unique_ptr<icu::Calendar> calendarAt(
        const Locale& locale, const std::string& timeZoneID, LocaleFormatter::Date date)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(
            icu::Calendar::createInstance(makeZone(timeZoneID), icuLocale(locale), status));
        if (U_FAILURE(status) || !calendar) {
            status = U_ZERO_ERROR;
            calendar.reset(icu::Calendar::createInstance(makeZone(timeZoneID), icu::Locale::getRoot(), status));
        }
        status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return calendar;
    }

} // namespace

LocaleFormatter::LocaleFormatter(Locale locale, std::string timeZoneID)
    : m_locale(std::move(locale))
    , m_timeZoneID(std::move(timeZoneID))
{
}

LocaleFormatter::Date LocaleFormatter::startOfDay(Date date) const
{
    auto calendar = calendarAt(m_locale, m_timeZoneID, date);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = calendar->getTime(status);
    return U_FAILURE(status) ? date : fromUDate(start);
}

int LocaleFormatter::daysBetween(Date from, Date to) const
{
    auto calendar = calendarAt(m_locale, m_timeZoneID, startOfDay(from));
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t days = calendar->fieldDifference(toUDate(startOfDay(to)), UCAL_DATE, status);
    return U_FAILURE(status) ? 0 : int(days);
}

std::string LocaleFormatter::format(Date date, std::string_view skeleton) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(m_locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), std::int32_t(skeleton.size()))), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    formatter.adoptTimeZone(makeZone(m_timeZoneID));
    icu::UnicodeString text;
    formatter.format(toUDate(date), text);
    return utf8(text);
}

std::string LocaleFormatter::formatInteger(std::int64_t value) const
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(icuLocale(m_locale)).formatInt(value, status);
    const icu::UnicodeString text = formatted.toString(status);
    return U_FAILURE(status) ? std::to_string(value) : utf8(text);
}

std::string LocaleFormatter::relativeTime(Date date, Date now) const
{
    using namespace std::chrono;
    const auto elapsed = duration_cast<seconds>(now - date).count();
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(m_locale), status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    const auto magnitude = elapsed < 0 ? -elapsed : elapsed;
    const UDateDirection direction = elapsed < 0 ? UDAT_DIRECTION_NEXT : UDAT_DIRECTION_LAST;
    if (magnitude < 60)
        formatter.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
    else if (magnitude < 3600)
        formatter.format(double(magnitude / 60), direction, UDAT_RELATIVE_MINUTES, text, status);
    else
        formatter.format(double(magnitude / 3600), direction, UDAT_RELATIVE_HOURS, text, status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string LocaleFormatter::upperCase(std::string_view text) const
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    unicode.toUpper(icuLocale(m_locale));
    return utf8(unicode);
}

} // namespace Platform::Locale
