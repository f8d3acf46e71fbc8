// Normalization.cpp - NFC through ICU's Normalizer2.
#include "Platform/Text/Normalization.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <optional>

namespace Platform::Text {

namespace {

    // Composes text to NFC through one helper that returns nothing when ICU reports an error; both
    // overloads then return a copy of their input. The UTF-8 overload converts to UTF-16 and back,
    // while the UTF-16 one wraps the caller's buffer without copying it.
    std::optional<icu::UnicodeString> normalized(const icu::UnicodeString& source)
    {
        UErrorCode status = U_ZERO_ERROR;
        // ICU owns this instance, so it must not be deleted here.
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            return std::nullopt;
        icu::UnicodeString result = nfc->normalize(source, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return result;
    }

} // namespace

std::string normalizedNFC(std::string_view utf8)
{
    std::optional<icu::UnicodeString> result
        = normalized(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size()))));
    if (!result)
        return std::string(utf8);
    std::string out;
    result->toUTF8String(out);
    return out;
}

std::u16string normalizedNFC(std::u16string_view utf16)
{
    std::optional<icu::UnicodeString> result
        = normalized(icu::UnicodeString(false, utf16.data(), int32_t(utf16.size())));
    if (!result)
        return std::u16string(utf16);
    // The length is passed along because getBuffer() does not promise a terminating NUL.
    return std::u16string(result->getBuffer(), std::size_t(result->length()));
}

} // namespace Platform::Text
