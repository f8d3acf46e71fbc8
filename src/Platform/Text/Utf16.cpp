// Utf16.cpp - conversions and scalar steps through ICU's UTF-16 macros.
#include "Platform/Text/Utf16.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace Platform::Text {

// Converts between UTF-8 and UTF-16 and steps through UTF-16 by code point, treating a surrogate
// pair as one unit. Lengths and indexes are narrowed to int32_t for ICU, so a text has to fit that
// range.
std::u16string utf16(std::string_view utf8)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    return std::u16string(text.getBuffer(), std::size_t(text.length()));
}

std::string utf8(std::u16string_view utf16)
{
    std::string out;
    appendUtf8(out, utf16);
    return out;
}

void appendUtf8(std::string& out, std::u16string_view utf16)
{
    icu::UnicodeString(false, utf16.data(), int32_t(utf16.size())).toUTF8String(out);
}

char32_t scalarAt(std::u16string_view text, std::size_t index)
{
    UChar32 c;
    U16_GET(text.data(), 0, int32_t(index), int32_t(text.size()), c);
    return char32_t(c);
}

std::size_t nextScalarIndex(std::u16string_view text, std::size_t index)
{
    int32_t at = int32_t(index);
    // Advances by 2 over a surrogate pair, otherwise by 1. The macro reads the unit at the index
    // first, so the index must be inside the text.
    U16_FWD_1(text.data(), at, int32_t(text.size()));
    return std::size_t(at);
}

std::size_t previousScalarIndex(std::u16string_view text, std::size_t index)
{
    int32_t at = int32_t(index);
    // U16_BACK_1 steps back before it reads, so at 0 it would read ahead of the buffer.
    if (at > 0)
        U16_BACK_1(text.data(), 0, at);
    return std::size_t(at);
}

void appendScalar(std::u16string& text, char32_t scalar)
{
    if (scalar <= 0xFFFF) {
        text.push_back(char16_t(scalar));
    } else {
        // U+1F600, for example, becomes D83D followed by DE00.
        text.push_back(char16_t(U16_LEAD(scalar)));
        text.push_back(char16_t(U16_TRAIL(scalar)));
    }
}

} // namespace Platform::Text
