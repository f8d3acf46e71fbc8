// Collator.cpp - ICU's collator for the locale, compared in UTF-16.
#include "Platform/Text/Collator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Platform::Text {

// Orders UTF-8 strings by converting both to UTF-16 and asking an ICU collator built once for the
// locale. If building it fails the pointer stays null, and less() compares bytes instead.
struct Collator::Impl {
    std::unique_ptr<icu::Collator> object;
};

Collator::Collator(const std::string& localeIdentifier)
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_impl->object.reset(icu::Collator::createInstance(icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status))
        m_impl->object.reset();
}

Collator::~Collator() = default;

bool Collator::less(std::string_view a, std::string_view b) const
{
    if (!m_impl || !m_impl->object)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result
        = m_impl->object->compare(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), int32_t(a.size()))),
            icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), int32_t(b.size()))), status);
    // A failed comparison falls back for this pair only. Equal texts give false, as a strict
    // ordering needs.
    return U_SUCCESS(status) ? result == UCOL_LESS : a < b;
}

} // namespace Platform::Text
