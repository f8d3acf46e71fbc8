// Regex.h - ICU regular expressions over UTF-16 text; matches are ranges in UTF-16 code units.
//
// A plain value; any thread (each call matches with its own matcher).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Text {

class Regex {
public:
    enum class CaseSensitivity { sensitive, insensitive };
    struct Match {
        std::size_t start = 0;
        std::size_t length = 0;
    };

    // A pattern in ICU's syntax; a pattern that does not compile makes a regex that is not valid.
    explicit Regex(std::u16string_view pattern, CaseSensitivity caseSensitivity = CaseSensitivity::sensitive);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const;
    // The non-overlapping matches in `text`, in order. Stops at the first empty match or matching error;
    // none for an invalid regex.
    std::vector<Match> matches(std::u16string_view text) const;

private:
    // The ICU object, kept out of this header.
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Platform::Text
