// PunctuationMerging.cpp - the leading and trailing punctuation passes over word timings.
#include "Ventriq/Segments/PunctuationMerging.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace Ventriq::detail {

namespace {

    bool isMergeWhitespace(UChar32 character)
    {
        // The tab is named because Unicode classes it as a control character, not a space
        // separator. U8_NEXT and U8_PREV report malformed bytes as a negative value, which counts
        // as not whitespace.
        return character == U'\t' || (character >= 0 && u_charType(character) == U_SPACE_SEPARATOR);
    }

    bool occursIn(std::string_view text, std::string_view punctuation)
    {
        // The empty test is needed because find returns 0 for an empty string, which would look
        // like a match.
        return !text.empty() && punctuation.find(text) != std::string_view::npos;
    }

    // Text and tokens are put together in reading order; `timing` supplies the start, end and
    // probability. The result is a separate value, so a caller may assign it over one of the
    // inputs.
    WordTiming joinedWords(const WordTiming& first, const WordTiming& second, const WordTiming& timing)
    {
        WordTiming joined = timing;
        joined.word = first.word + second.word;
        joined.tokens = first.tokens;
        joined.tokens.insert(joined.tokens.end(), second.tokens.begin(), second.tokens.end());
        return joined;
    }

} // namespace

// The result is a view into the caller's bytes and lasts only as long as they do. Both scans move
// by whole UTF-8 characters.
std::string_view trimmingWhitespace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = std::int32_t(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 character;
        U8_NEXT(bytes, next, length, character);
        if (!isMergeWhitespace(character))
            break;
        begin = next;
    }
    std::int32_t end = length;
    // Stops at `begin`, so text made only of whitespace gives an empty view and is not scanned
    // twice.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 character;
        U8_PREV(bytes, begin, previous, character);
        if (!isMergeWhitespace(character))
            break;
        end = previous;
    }
    return text.substr(std::size_t(begin), std::size_t(end - begin));
}

bool startsWithWhitespace(std::string_view text)
{
    if (text.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t offset = 0;
    UChar32 character;
    U8_NEXT(bytes, offset, std::int32_t(text.size()), character);
    return isMergeWhitespace(character);
}

std::vector<WordTiming> mergePunctuation(
    const std::vector<WordTiming>& words, std::string_view leading, std::string_view trailing)
{
    if (words.empty())
        return {};

    std::vector<WordTiming> leadingMerged;
    // An opening mark in first place is held back here, because the first round of the loop may
    // join it to the second word.
    if (!occursIn(trimmingWhitespace(words[0].word), leading))
        leadingMerged.push_back(words[0]);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const WordTiming& previous = words[i - 1];
        const WordTiming& current = words[i];
        // `previous` is read from the input, not from the merged list. For " say", " (", "hi", the
        // mark was pushed one round earlier, so the joined " (hi" replaces it at the back. The
        // list is empty here only when the mark was the first word.
        if (startsWithWhitespace(previous.word) && occursIn(trimmingWhitespace(previous.word), leading)) {
            WordTiming joined = joinedWords(previous, current, current);
            if (leadingMerged.empty())
                leadingMerged.push_back(std::move(joined));
            else
                leadingMerged.back() = std::move(joined);
        } else {
            leadingMerged.push_back(current);
        }
    }

    std::vector<WordTiming> trailingMerged;
    // The list can be empty when the only word was an opening mark; the loop below then does not
    // run, so back() is not called on an empty list.
    if (!leadingMerged.empty())
        trailingMerged.push_back(leadingMerged[0]);
    for (std::size_t i = 1; i < leadingMerged.size(); ++i) {
        // Joined onto the word built so far, so that a run of closing marks (`."`) stays with the
        // word before it instead of replacing that word.
        const WordTiming& previous = trailingMerged.back();
        const WordTiming& current = leadingMerged[i];
        // "Hi" from 0.2 to 0.5 followed by "," becomes "Hi," and still ends at 0.5. Only a plain
        // space at the end of the earlier word prevents the join.
        if (!previous.word.ends_with(' ') && occursIn(trimmingWhitespace(current.word), trailing))
            trailingMerged.back() = joinedWords(previous, current, previous);
        else
            trailingMerged.push_back(current);
    }

    // This pass only removes words: the times of their neighbours are not stretched over the gap.
    std::vector<WordTiming> kept;
    for (auto& word : trailingMerged) {
        if (!word.word.empty() && !occursIn(word.word, trailing) && !occursIn(word.word, leading))
            kept.push_back(std::move(word));
    }
    return kept;
}

} // namespace Ventriq::detail
