// Trimming.cpp - Unicode white space and line breaks at the ends of a UTF-8 text.
#include "TavrinMac/Text/Trimming.h"

#include <cstdint>
#include <optional>

namespace TavrinMac {

namespace {

    // Tab, line feed, vertical tab, form feed, carriage return, next line, and the Unicode space, line and
    // paragraph separators (categories Zs, Zl, Zp).
    bool isWhitespaceOrNewline(char32_t c)
    {
        switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
        }
    }

    // Decodes the well-formed UTF-8 character at `at`; nullopt for a malformed sequence.
    std::optional<char32_t> decodeAt(const std::string& s, std::size_t at, std::size_t& length)
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
        unsigned char lead = byte(at);
        if (lead < 0x80) {
            length = 1;
            return lead;
        }
        std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (count == 0 || at + count > s.size())
            return std::nullopt;
        char32_t value = lead & (0x7F >> count);
        for (std::size_t i = 1; i < count; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (byte(at + i) & 0x3F);
        }
        length = count;
        return value;
    }

} // namespace

std::string trimmingWhitespaceAndNewlines(const std::string& text)
{
    // Leading end: step forward over whole characters.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        auto c = decodeAt(text, begin, length);
        if (!c || !isWhitespaceOrNewline(*c))
            break;
        begin += length;
    }
    // Trailing end: find the start of the last character and test it.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        std::size_t length = 0;
        auto c = decodeAt(text, start, length);
        if (!c || start + length != end || !isWhitespaceOrNewline(*c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace TavrinMac
