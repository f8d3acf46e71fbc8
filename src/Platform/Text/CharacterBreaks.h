// CharacterBreaks.h - user-perceived characters (extended grapheme clusters) of UTF-16 text.
//
// Falls back to scalars when ICU has no break rules. One object per thread: it keeps ICU's iterator, which
// is not thread-safe; create it where it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Platform::Text {

class CharacterBreaks {
public:
    CharacterBreaks();
    ~CharacterBreaks();
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // The number of characters of `text`.
    std::int64_t count(std::u16string_view text);
    // Where the last character of non-empty `text` starts.
    std::size_t lastCharacterStart(std::u16string_view text);

private:
    // The ICU object, kept out of this header.
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Platform::Text
