// PretrainedTokenizer.h - a byte-level BPE tokenizer read from a "tokenizer.json" file (vocabulary, ranked
// merges, added tokens, byte-level pre-tokenizer with the word-splitting pattern of that format).
//
// Reading checks everything it takes from the file: a file that is too large, not JSON, of the wrong shape,
// or whose merges name tokens outside the vocabulary is a TokenizerError, never a crash. Once made the
// tokenizer is only read: any threads.
#pragma once

#include "AudioCommon/Tokenizers/ByteLevelBPE.h"
#include "AudioCommon/Tokenizers/Tokenizer.h"
#include "Platform/Text/Regex.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace AudioCommon {

class PretrainedTokenizer final : public Tokenizer {
public:
    // Files larger than this are refused before they are read.
    static constexpr std::uintmax_t maximumFileSize = 64u * 1024u * 1024u;

    // Reads <folder>/tokenizer.json and, when it exists, <folder>/tokenizer_config.json (which must then be
    // a JSON object). Throws TokenizerError (invalidFormat) for a refused file and std::runtime_error
    // naming the file when one cannot be read.
    static std::shared_ptr<PretrainedTokenizer> fromFolder(const std::filesystem::path& folder);
    // The tokenizer described by the text of a "tokenizer.json". Throws TokenizerError.
    static std::shared_ptr<PretrainedTokenizer> fromJson(std::string_view tokenizerJson);

    // Added tokens are kept whole wherever their text occurs; the rest is split into words by the
    // pre-tokenizer and each word merged on its own.
    std::vector<int> encode(const std::string& text) const override;
    // Special tokens included, as their text.
    std::string decode(const std::vector<int>& tokens) const override;
    std::optional<int> tokenId(std::string_view token) const override { return m_core.tokenId(token); }
    std::optional<std::string> tokenText(int id) const override { return m_core.token(id); }
    std::int64_t vocabularySize() const override { return std::int64_t { m_core.maximumId() } + 1; }

    const ByteLevelBPE& core() const { return m_core; }

private:
    PretrainedTokenizer();

    void appendSegmentIds(std::string_view segment, bool atTextStart, std::vector<int>& ids) const;

    ByteLevelBPE m_core;
    // Added-token texts, longest first, for splitting the input.
    std::vector<std::pair<std::string, int>> m_addedByLength;
    std::array<bool, 256> m_addedFirstBytes {};
    bool m_addPrefixSpace = false;
    bool m_useRegex = true;
    Platform::Text::Regex m_wordPattern;
};

} // namespace AudioCommon
