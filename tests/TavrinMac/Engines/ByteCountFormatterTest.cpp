#include "TavrinMac/Engines/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using TavrinMac::ByteCountFormatter;

TEST(ByteCountFormatter, fileStyleUsesDecimalUnitsWithAdaptiveFractionDigits)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases {
        { 0, "Zero KB" },
        { 1, "1 byte" },
        { 2, "2 bytes" },
        { 999, "999 bytes" },
        { 1'000, "1 KB" },
        { 1'499, "1 KB" },
        { 1'500, "2 KB" },
        { 999'499, "999 KB" },
        { 999'500, "1 MB" }, // rounds to 1,000 KB: shown in the next unit
        { 1'500'000, "1.5 MB" },
        { 1'250'000, "1.3 MB" },
        { 206'000'000, "206 MB" },
        { 500'000'000, "500 MB" },
        { 999'950'000, "1 GB" },
        { 2'000'000'000, "2 GB" },
        { 1'234'567'890, "1.23 GB" },
        { 1'005'000'000, "1.01 GB" },
        { 1'100'000'000, "1.1 GB" },
        { 3'000'000'000'000, "3 TB" },
        { 1'500'000'000'000'000, "1.5 PB" },
        { std::numeric_limits<std::int64_t>::max(), "9.22 EB" },
        { -2'000'000'000, "-2 GB" },
        { -1, "-1 byte" },
        { std::numeric_limits<std::int64_t>::min(), "-9.22 EB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ByteCountFormatter::fileStyle(bytes), text) << bytes;
}
