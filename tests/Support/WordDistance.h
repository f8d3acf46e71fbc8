// WordDistance.h - how far a recognised text is from a reference, in words (case and punctuation aside).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace Tavrin::Testing {

// The words of `text`, lower case, letters and digits only.
inline std::vector<std::string> spokenWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) {
        std::string plain;
        for (char c : word) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!plain.empty())
            result.push_back(plain);
    }
    return result;
}

// Word edit distance: substitutions, insertions and deletions.
inline std::size_t wordDistance(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::size_t> previous(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::vector<std::size_t> current(b.size() + 1);
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1]) });
        previous = std::move(current);
    }
    return previous[b.size()];
}

} // namespace Tavrin::Testing
