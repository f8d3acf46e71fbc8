// CharacterBreaks.cpp - ICU's character break iterator for the root locale.
#include "Platform/Text/CharacterBreaks.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace Platform::Text {

// Counts and locates user-perceived characters with one ICU break iterator, which the constructor
// creates and each call points at its own text. If creation fails the iterator stays null, and
// both methods work on code points instead.
struct CharacterBreaks::Impl {
    std::unique_ptr<icu::BreakIterator> object;
};

CharacterBreaks::CharacterBreaks()
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_impl->object.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        m_impl->object.reset();
}

CharacterBreaks::~CharacterBreaks() = default;

std::int64_t CharacterBreaks::count(std::u16string_view text)
{
    // Aliases the caller's buffer without copying; false says it need not be NUL-terminated.
    const icu::UnicodeString unicode(false, text.data(), int32_t(text.size()));
    if (!m_impl || !m_impl->object)
        return unicode.countChar32();
    m_impl->object->setText(unicode);
    std::int64_t count = 0;
    // Each boundary after the start closes one character: "e" plus a combining accent counts 1,
    // empty text 0.
    for (int32_t at = m_impl->object->next(); at != icu::BreakIterator::DONE; at = m_impl->object->next())
        ++count;
    return count;
}

std::size_t CharacterBreaks::lastCharacterStart(std::u16string_view text)
{
    const icu::UnicodeString unicode(false, text.data(), int32_t(text.size()));
    int32_t start = unicode.moveIndex32(unicode.length(), -1);
    if (m_impl && m_impl->object) {
        m_impl->object->setText(unicode);
        start = m_impl->object->preceding(unicode.length());
    }
    return std::size_t(start);
}

} // namespace Platform::Text
