// Color.cpp - hexadecimal colour texts.
#include "TavrinMac/Design/Color.h"

#include <limits>

namespace TavrinMac {

namespace {

    // Reads a hexadecimal text in one forward pass and hands the number to the numeric fromHex,
    // which keeps the low 24 bits. The helpers classify characters without the locale, and -1
    // marks a character that is no digit.
    int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

Color Color::fromHex(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    // Without a digit after it the prefix is not skipped: "0xg" reads as the digit 0 and stops at
    // the x.
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')
        && hexDigit(text[at + 2]) >= 0)
        at += 2;
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0)
            break;
        // After sixteen significant digits a further shift would lose the top ones. The value
        // sticks at the maximum instead, which gives white.
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            value = std::numeric_limits<std::uint64_t>::max();
            continue;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return fromHex(value);
}

} // namespace TavrinMac
