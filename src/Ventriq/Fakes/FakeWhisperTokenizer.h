// FakeWhisperTokenizer.h - a tiny Whisper vocabulary of 40 ids for decoder tests.
//
// Ids 0-9 are text ("_" for the blank 0, else "w1" ... "w9"); then end of text 10, start of transcript
// 11, the language tokens 12 "<|en|>", 13 "<|de|>" and 14 "<|zz|>" (a code no language has), translate
// 15, transcribe 16, start of previous 17, no speech 18, no timestamps 19, and timestamps from 20
// ("<|0.00|>", "<|0.02|>", ...) to 39. Text decodes by joining the pieces; immutable, any thread.
#pragma once

#include "Ventriq/Tokenizer/WhisperTokenizer.h"

namespace Ventriq::Fakes {

class FakeWhisperTokenizer final : public WhisperTokenizer {
public:
    static constexpr std::int64_t size = 40;

    FakeWhisperTokenizer();

    std::vector<std::int64_t> encode(const std::string& text) const override;
    std::string decode(const std::vector<std::int64_t>& tokens) const override;
    std::optional<std::int64_t> tokenId(std::string_view token) const override;
    std::optional<std::string> tokenText(std::int64_t id) const override;
    const SpecialTokens& specialTokens() const override { return m_specialTokens; }
    const std::set<std::int64_t>& allLanguageTokens() const override { return m_languageTokens; }
    WordsAndTokens splitIntoWords(const std::vector<std::int64_t>& tokens) const override;
    std::int64_t vocabularySize() const override { return size; }

private:
    SpecialTokens m_specialTokens;
    std::set<std::int64_t> m_languageTokens;
    std::vector<std::string> m_texts;
};

} // namespace Ventriq::Fakes
