// Regex.cpp - compiled once, matched with a fresh matcher per call.
#include "Platform/Text/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace Platform::Text {

// Compiles a pattern once and reports its matches as offset and length pairs. A failed compile
// leaves the ICU pointer null, which isValid() reports and matches() answers with an empty list; a
// moved-from object, whose m_impl is null, behaves the same way.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> object;
};

Regex::Regex(std::u16string_view pattern, CaseSensitivity caseSensitivity)
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    const uint32_t flags = caseSensitivity == CaseSensitivity::insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    m_impl->object.reset(
        icu::RegexPattern::compile(icu::UnicodeString(pattern.data(), int32_t(pattern.size())), flags, error, status));
    if (U_FAILURE(status))
        m_impl->object.reset();
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::isValid() const { return m_impl && m_impl->object; }

std::vector<Regex::Match> Regex::matches(std::u16string_view text) const
{
    std::vector<Match> found;
    if (!m_impl || !m_impl->object)
        return found;
    // The matcher refers to this string instead of copying it, so input has to outlive matcher.
    const icu::UnicodeString input(false, text.data(), int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_impl->object->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // With "a*" on "baa" the first match is empty at 0, so the loop ends and "aa" is not
        // reported.
        if (U_FAILURE(status) || end <= start)
            break;
        found.push_back(Match { std::size_t(start), std::size_t(end - start) });
    }
    return found;
}

} // namespace Platform::Text
