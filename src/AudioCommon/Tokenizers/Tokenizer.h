// Tokenizer.h - the four operations the speech engines need from a text tokenizer: encode, decode, and the
// two lookups between token texts and ids.
//
// Implementations are filled once and then only read, so one instance may be shared by any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace AudioCommon {

class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    // Token ids of `text`, with the tokenizer's own pre- and post-processing. Never fails.
    virtual std::vector<int> encode(const std::string& text) const = 0;
    // Text of `tokens`; added tokens appear as their text, ids the tokenizer does not know are skipped and
    // bytes that are not UTF-8 become U+FFFD. Never fails.
    virtual std::string decode(const std::vector<int>& tokens) const = 0;
    // The id of a token text, ordinary or added; nothing when the vocabulary lacks it.
    virtual std::optional<int> tokenId(std::string_view token) const = 0;
    // The token text of an id; nothing when no token has it.
    virtual std::optional<std::string> tokenText(int id) const = 0;
    // Highest known id + 1 (0 for an empty vocabulary): the width of a model's logits over this vocabulary.
    virtual std::int64_t vocabularySize() const = 0;
};

} // namespace AudioCommon
