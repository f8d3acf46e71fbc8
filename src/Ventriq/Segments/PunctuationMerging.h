// PunctuationMerging.h - joins punctuation words to their neighbours for word timings.
//
// Opening punctuation joins the word after it, closing punctuation the word before it. "Whitespace"
// here is a space separator (Unicode Zs) or a tab; line breaks are not whitespace. Pure; any thread.
#pragma once

#include "Ventriq/Results/WordTiming.h"

#include <string_view>
#include <vector>

namespace Ventriq::detail {

// `text` without leading and trailing whitespace.
std::string_view trimmingWhitespace(std::string_view text);
// True when the first character of `text` is whitespace.
bool startsWithWhitespace(std::string_view text);

// Leading pass: a word that starts with whitespace and whose trimmed text occurs in `leading` is
// joined to the word after it (the joined word takes the later word's times and probability); a
// first word whose trimmed text occurs in `leading` is not kept on its own. Trailing pass: a word
// whose trimmed text occurs in `trailing` is joined to the word built before it unless that one ends
// with a space (the joined word keeps the earlier word's times and probability; a run of closing
// marks all joins the same word). Words left empty or
// made only of punctuation are dropped. "Occurs in" is a substring test; an empty text occurs in
// no string.
std::vector<WordTiming> mergePunctuation(
    const std::vector<WordTiming>& words, std::string_view leading, std::string_view trailing);

} // namespace Ventriq::detail
