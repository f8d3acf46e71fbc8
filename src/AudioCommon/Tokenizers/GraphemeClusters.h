// GraphemeClusters.h - splits UTF-8 text into user-perceived characters (extended grapheme clusters).
//
// Extended grapheme clusters as ICU segments them (UAX #29). Bytes that are not UTF-8 each form a
// character of their own. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

namespace AudioCommon {

// The characters of `text` in order, as views into it (they concatenate to `text`).
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The Unicode scalar that starts at `text[offset]` and its byte length; `valid` is false, with length 1, for a
// byte that does not start a well-formed UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF).
struct DecodedScalar {
    char32_t value;
    bool valid;
    std::size_t length;
};
DecodedScalar decodeScalar(std::string_view text, std::size_t offset);

} // namespace AudioCommon
