// WhisperTokenizerWrapper.h - the engine's one WhisperTokenizer: a text tokenizer plus the Whisper
// special-token ids, the language-token ids and word splitting.
//
// Special-token ids are looked up by text in the vocabulary; the fixed ids of SpecialTokens serve only when
// a text is absent. Everything is filled at construction and then only read: any threads.
#pragma once

#include "AudioCommon/Tokenizers/Tokenizer.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace Ventriq {

class WhisperTokenizerWrapper : public WhisperTokenizer {
public:
    WhisperTokenizerWrapper(std::shared_ptr<const AudioCommon::Tokenizer> tokenizer,
        std::optional<std::filesystem::path> tokenizerFolder = std::nullopt);

    std::vector<std::int64_t> encode(const std::string& text) const override;
    std::string decode(const std::vector<std::int64_t>& tokens) const override;
    std::optional<std::int64_t> tokenId(std::string_view token) const override;
    std::optional<std::string> tokenText(std::int64_t id) const override;
    const SpecialTokens& specialTokens() const override { return m_specialTokens; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return m_allLanguageTokens; }
    // Unicode grouping when the text tokens are mostly in a script written without spaces (Han, kana,
    // Thai, Lao, Myanmar), else space grouping; both over the whole list, special tokens included.
    WordsAndTokens splitIntoWords(const std::vector<std::int64_t>& tokens) const override;
    std::int64_t vocabularySize() const override;

    // Pieces that decode to whole characters; an incomplete piece at the end is dropped.
    virtual WordsAndTokens groupTokensByUnicode(const std::vector<std::int64_t>& tokens) const;
    // Unicode pieces joined into words that start at a space, a special token or a lone punctuation mark.
    virtual WordsAndTokens groupTokensBySpaces(const std::vector<std::int64_t>& tokens) const;

    const std::optional<std::filesystem::path>& tokenizerFolder() const { return m_tokenizerFolder; }

private:
    std::shared_ptr<const AudioCommon::Tokenizer> m_tokenizer;
    std::optional<std::filesystem::path> m_tokenizerFolder;
    SpecialTokens m_specialTokens;
    std::set<std::int64_t> m_allLanguageTokens;
};

} // namespace Ventriq
