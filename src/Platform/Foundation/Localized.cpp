/*
 * Returns the key itself as the text and fills its placeholders in one left-to-right pass, so a
 * "%@" inside an argument is copied, not expanded.
 */
#include "Platform/Foundation/Localized.h"

namespace Platform::Foundation {

std::string localized(std::string_view key) { return std::string(key); }

std::string localized(std::string_view key, std::initializer_list<std::string_view> arguments)
{
    const std::string pattern = localized(key);
    std::string text;
    auto next = arguments.begin();
    std::size_t position = 0;
    for (;;) {
        std::size_t found = pattern.find("%@", position);
        if (found == std::string::npos || next == arguments.end()) {
            text.append(pattern, position);
            return text;
        }
        text.append(pattern, position, found - position);
        text.append(*next++);
        // Steps over both characters of the placeholder: in "Hi %@!" it is found at 3 and the scan
        // resumes at 5.
        position = found + 2;
    }
}

} // namespace Platform::Foundation
