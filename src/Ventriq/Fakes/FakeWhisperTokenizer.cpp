// FakeWhisperTokenizer.cpp - the fixed 40-token vocabulary.
#include "Ventriq/Fakes/FakeWhisperTokenizer.h"

#include <cstdio>

namespace Ventriq::Fakes {

// Serves a vocabulary held as one vector of texts in which the index is the token id. The
// constructor fills it in id order, and lookups by text scan it while lookups by id index it. The
// numbers in the special and language tokens must therefore agree with the positions in the
// vector; inserting a text shifts each id after it.
FakeWhisperTokenizer::FakeWhisperTokenizer()
{
    m_specialTokens = SpecialTokens {
        .endToken = 10,
        .englishToken = 12,
        .noSpeechToken = 18,
        .noTimestampsToken = 19,
        .specialTokenBegin = 10,
        .startOfPreviousToken = 17,
        .startOfTranscriptToken = 11,
        .timeTokenBegin = 20,
        .transcribeToken = 16,
        .translateToken = 15,
        .whitespaceToken = 0,
    };
    m_languageTokens = { 12, 13, 14 };
    m_texts = { "_", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "<|endoftext|>", "<|startoftranscript|>",
        "<|en|>", "<|de|>", "<|zz|>", "<|translate|>", "<|transcribe|>", "<|startofprev|>", "<|nospeech|>",
        "<|notimestamps|>" };
    // Ids 20 to 39 are generated, so the twenty literals above must come first. Id 25 has i = 5
    // and reads "<|0.10|>"; the last, id 39, reads "<|0.38|>".
    for (int i = 0; i < size - 20; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "<|%.2f|>", i * 0.02);
        m_texts.emplace_back(text);
    }
}

// Matches the whole text against single entries and does not split it: "w3" gives { 3 }, while
// "w1w2" gives an empty list.
std::vector<std::int64_t> FakeWhisperTokenizer::encode(const std::string& text) const
{
    std::vector<std::int64_t> tokens;
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        if (m_texts[i] == text)
            tokens.push_back(static_cast<std::int64_t>(i));
    }
    return tokens;
}

std::string FakeWhisperTokenizer::decode(const std::vector<std::int64_t>& tokens) const
{
    std::string text;
    // An id outside the vocabulary becomes "?" instead of failing, so { 1, 99 } decodes to "w1?".
    for (auto token : tokens)
        text += tokenText(token).value_or("?");
    return text;
}

std::optional<std::int64_t> FakeWhisperTokenizer::tokenId(std::string_view token) const
{
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        if (m_texts[i] == token)
            return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

std::optional<std::string> FakeWhisperTokenizer::tokenText(std::int64_t id) const
{
    // The check comes before the cast, since a negative id would turn into a huge index.
    if (id < 0 || id >= size)
        return std::nullopt;
    return m_texts[static_cast<std::size_t>(id)];
}

WhisperTokenizer::WordsAndTokens FakeWhisperTokenizer::splitIntoWords(const std::vector<std::int64_t>& tokens) const
{
    WordsAndTokens words;
    // Each token is a word of its own, which keeps the two lists the same length.
    for (auto token : tokens) {
        words.first.push_back(tokenText(token).value_or("?"));
        words.second.push_back({ token });
    }
    return words;
}

} // namespace Ventriq::Fakes
