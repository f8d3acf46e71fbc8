// CumulativeText.h - how a streaming engine's partial result relates to the text settled so far.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TavrinMac {

// When `text` begins with `settled` (compared character by character, canonically equivalent
// characters counting as equal; an empty `settled` always matches), the rest of `text` after as many
// user-perceived characters as `settled` has; otherwise nothing.
std::optional<std::string> textAfterSettledPrefix(std::string_view text, std::string_view settled);

} // namespace TavrinMac
