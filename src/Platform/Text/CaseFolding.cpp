// CaseFolding.cpp - ICU's default case folding.
#include "Platform/Text/CaseFolding.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace Platform::Text {

// Decodes to UTF-16, folds in place and encodes back; the result can have more characters than the
// input, as "ß" becomes "ss".
std::string caseFolded(std::string_view utf8)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

} // namespace Platform::Text
