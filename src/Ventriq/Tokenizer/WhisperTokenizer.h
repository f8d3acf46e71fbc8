// WhisperTokenizer.h - the Whisper engine's tokenizer: text and token ids, the special-token ids, the
// language tokens, and splitting a token sequence into words for word timings.
//
// Implementations are fixed after construction; one instance is shared by every stage and transcription,
// on any threads.
#pragma once

#include "Ventriq/Tokenizer/SpecialTokens.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ventriq {

class WhisperTokenizer {
public:
    // Parallel lists: the words and, for each word, the ids it is made of.
    using WordsAndTokens = std::pair<std::vector<std::string>, std::vector<std::vector<std::int64_t>>>;

    virtual ~WhisperTokenizer() = default;

    virtual std::vector<std::int64_t> encode(const std::string& text) const = 0;
    // Special tokens appear as their text; invalid UTF-8 becomes U+FFFD.
    virtual std::string decode(const std::vector<std::int64_t>& tokens) const = 0;
    virtual std::optional<std::int64_t> tokenId(std::string_view token) const = 0;
    virtual std::optional<std::string> tokenText(std::int64_t id) const = 0;
    virtual const SpecialTokens& specialTokens() const = 0;
    virtual const std::set<std::int64_t>& allLanguageTokens() const = 0;
    virtual WordsAndTokens splitIntoWords(const std::vector<std::int64_t>& tokens) const = 0;
    // Highest id the tokenizer knows + 1; must equal the decoder's logits width (checkVocabularySize).
    virtual std::int64_t vocabularySize() const = 0;
};

} // namespace Ventriq
