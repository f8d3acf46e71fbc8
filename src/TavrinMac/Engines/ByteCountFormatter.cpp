#include "TavrinMac/Engines/ByteCountFormatter.h"

#include "Platform/Foundation/Localized.h"

#include <array>

namespace TavrinMac {

namespace {

    using Wide = unsigned __int128;

    constexpr std::array<const char*, 6> units { "KB", "MB", "GB", "TB", "PB", "EB" };

    // Fraction digits shown for each unit above.
    int fractionDigits(std::size_t unit) { return unit == 0 ? 0 : unit == 1 ? 1 : 2; }

    Wide powerOf(Wide base, int exponent)
    {
        Wide result = 1;
        for (int i = 0; i < exponent; ++i)
            result *= base;
        return result;
    }

    std::string decimal(Wide value)
    {
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
            value /= 10;
        } while (value != 0);
        return digits;
    }

} // namespace

std::string ByteCountFormatter::fileStyle(std::int64_t byteCount)
{
    if (byteCount == 0)
        return Platform::Foundation::localized("Zero KB");
    const std::string sign = byteCount < 0 ? "-" : "";
    // Magnitude without overflow for the most negative count.
    const std::uint64_t magnitude
        = byteCount < 0 ? ~static_cast<std::uint64_t>(byteCount) + 1 : static_cast<std::uint64_t>(byteCount);
    if (magnitude < 1000)
        return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        const int digits = fractionDigits(unit);
        const Wide scale = powerOf(10, digits);
        const Wide divisor = powerOf(1000, static_cast<int>(unit) + 1);
        // magnitude / divisor with `digits` decimals, rounded half up.
        const Wide scaled = (Wide(magnitude) * scale * 2 + divisor) / (divisor * 2);
        if (scaled >= 1000 * scale && unit + 1 < units.size())
            continue;
        std::string text = decimal(scaled / scale);
        if (digits > 0) {
            std::string fraction = decimal(scaled % scale);
            fraction.insert(fraction.begin(), static_cast<std::size_t>(digits) - fraction.size(), '0');
            while (!fraction.empty() && fraction.back() == '0')
                fraction.pop_back();
            if (!fraction.empty())
                text += "." + fraction;
        }
        return sign + text + " " + units[unit];
    }
    return sign + std::to_string(magnitude) + " bytes"; // not reached: EB holds every 64-bit count
}

} // namespace TavrinMac
