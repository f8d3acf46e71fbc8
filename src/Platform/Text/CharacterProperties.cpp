// CharacterProperties.cpp - ICU's character properties.
#include "Platform/Text/CharacterProperties.h"

#include <unicode/uchar.h>

namespace Platform::Text {

// Tests two ICU properties, so a character that is numeric but not alphabetic, such as "½", still
// passes.
bool isLetterOrNumber(char32_t scalar)
{
    const auto c = UChar32(scalar);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace Platform::Text
