#include "Platform/Locale/LocaleFormatter.h"

#include <gtest/gtest.h>

using Platform::Locale::Locale;
using Platform::Locale::LocaleFormatter;

namespace {

LocaleFormatter::Date utcInstant(int year, unsigned month, unsigned day, int hour, int minute = 0)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) + hours(hour)
        + minutes(minute);
}

} // namespace

TEST(LocaleFormatter, daysBeginAtLocalMidnightAcrossAClockChange)
{
    const LocaleFormatter berlin(Locale("de_DE"), "Europe/Berlin");
    // 29 March 2026 has 23 hours in Berlin; 25 October 2026 has 25.
    EXPECT_EQ(berlin.startOfDay(utcInstant(2026, 3, 29, 21, 59)), utcInstant(2026, 3, 28, 23));
    EXPECT_EQ(berlin.startOfDay(utcInstant(2026, 3, 29, 22)), utcInstant(2026, 3, 29, 22));
    EXPECT_EQ(berlin.startOfDay(utcInstant(2026, 10, 25, 22, 59)), utcInstant(2026, 10, 24, 22));
    EXPECT_EQ(berlin.daysBetween(utcInstant(2026, 3, 28, 23), utcInstant(2026, 3, 29, 22)), 1);
    EXPECT_EQ(berlin.daysBetween(utcInstant(2026, 3, 29, 21), utcInstant(2026, 3, 29, 21, 59)), 0);
    EXPECT_EQ(berlin.daysBetween(utcInstant(2026, 3, 1, 12), utcInstant(2026, 3, 31, 12)), 30);

    // An unknown zone is UTC rather than the machine's zone.
    const LocaleFormatter unknown(Locale("en_US"), "Nowhere/Atlantis");
    EXPECT_EQ(unknown.startOfDay(utcInstant(2026, 3, 29, 23, 30)), utcInstant(2026, 3, 29, 0));
}

TEST(LocaleFormatter, numbersRelativeTimesAndUpperCaseFollowTheLocale)
{
    const LocaleFormatter us(Locale("en_US"), "UTC");
    const LocaleFormatter german(Locale("de_DE"), "UTC");
    const LocaleFormatter turkish(Locale("tr_TR"), "UTC");
    EXPECT_EQ(us.formatInteger(1234567), "1,234,567");
    EXPECT_EQ(german.formatInteger(1000), "1.000");
    EXPECT_EQ(us.formatInteger(999), "999");
    const auto now = utcInstant(2026, 3, 29, 12);
    EXPECT_EQ(us.relativeTime(now - std::chrono::seconds(20), now), "now");
    EXPECT_EQ(us.relativeTime(now - std::chrono::minutes(1), now), "1 minute ago");
    EXPECT_EQ(german.relativeTime(now - std::chrono::hours(3), now), "vor 3 Stunden");
    EXPECT_EQ(us.upperCase("Today"), "TODAY");
    EXPECT_EQ(turkish.upperCase("bugün dün"), "BUGÜN DÜN");
    EXPECT_EQ(turkish.upperCase("i"), "İ");
}

TEST(LocaleFormatter, aGermanUsersInterfaceNamesTheMonthInEnglishInTheGermanOrder)
{
    const LocaleFormatter interface(Locale::interface(Locale("de_DE")), "UTC");
    EXPECT_EQ(interface.upperCase(interface.format(utcInstant(2026, 12, 15, 12), "dMMMMy")), "15 DECEMBER 2026");
    const LocaleFormatter us(Locale::interface(Locale("en_US")), "UTC");
    EXPECT_EQ(us.format(utcInstant(2026, 12, 15, 12), "dMMMMy"), "December 15, 2026");
}
