// Collator.h - orders texts as a locale sorts them (ICU collation).
//
// Falls back to byte order when the locale has no collation or a comparison fails. One object per thread:
// it keeps ICU's collator.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Platform::Text {

class Collator {
public:
    // `localeIdentifier` as "de_DE" or "de-DE".
    explicit Collator(const std::string& localeIdentifier);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // Whether UTF-8 `a` sorts before `b`.
    bool less(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return less(a, b); }

private:
    // The ICU object, kept out of this header.
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Platform::Text
