// Qwen3Tokenizer.h - byte-level byte-pair-encoding tokenizer: text to token ids and back.
//
// Filled by load(), loadTokenizerConfig() and loadMerges(), then only read: encode() and decode() may run on
// several threads at once once loading has finished, but loading must not overlap any other use (no lock).
// The byte table is built once per process on first use and is safe against concurrent first use.
#pragma once

#include "AudioCommon/Tokenizers/ByteLevelBPE.h"
#include "AudioCommon/Tokenizers/TokenizerProtocol.h"

#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AudioCommon {

class Qwen3Tokenizer final : public TokenizerProtocol {
public:
    Qwen3Tokenizer() = default;

    int eosTokenId() const { return m_eosTokenId; }
    void setEosTokenId(int id) { m_eosTokenId = id; }
    int padTokenId() const { return m_padTokenId; }
    void setPadTokenId(int id) { m_padTokenId = id; }
    int bosTokenId() const { return m_bosTokenId; }
    void setBosTokenId(int id) { m_bosTokenId = id; }

    // Reads the vocabulary (a JSON object from token text to id) and adds it to the tables, then the
    // "tokenizer_config.json" and "merges.txt" next to it when they exist. Throws std::runtime_error naming
    // the file when a file cannot be read or is not JSON (the tables keep what they held), TokenizerError
    // invalidFormat "Expected {token: id} dictionary" when the vocabulary has another shape (ids must fit an
    // int), and passes on the failures of the two other loads. Prints the table sizes to standard output.
    void load(const std::filesystem::path& vocabularyFile);
    // Adds the added tokens of "added_tokens_decoder" (id key -> {"content": text, "special": flag}),
    // replacing vocabulary entries; without a "special" flag a token is special when it reads "<|...|>". Entries whose
    // key is not a decimal integer or that have no "content" text are skipped, and a file of another shape changes
    // nothing. Throws std::runtime_error when the file is unreadable or not JSON.
    void loadTokenizerConfig(const std::filesystem::path& file);
    // Reads the ranked merge list, one "left right" pair per line, ranked by line number; empty lines, lines
    // starting with "#" and lines that do not split into exactly two parts at single spaces are skipped.
    // Throws std::runtime_error when the file is unreadable or not UTF-8.
    void loadMerges(const std::filesystem::path& file);

    // Token ids of `text`; pieces without an id are dropped. Never fails.
    std::vector<int> encode(const std::string& text) const override;
    // Text of `tokens`: unknown ids and special added tokens are skipped, other added tokens are kept
    // literally, ordinary tokens (whatever their form) are mapped back through the byte table, invalid UTF-8
    // becomes U+FFFD, and spaces and tabs at both ends are removed. Never fails.
    std::string decode(const std::vector<int>& tokens) const override;

    // The merged pieces of one byte-encoded word.
    std::vector<std::string> bpe(std::string_view word) const;

    std::optional<int> tokenId(std::string_view token) const;
    std::optional<std::string> token(int id) const;

    // Writes the ids of the chat, audio and transcription marker tokens, for diagnosis.
    void printSpecialTokenMappings(std::ostream& out) const;
    void printSpecialTokenMappings() const;

    // Splits `text` into words: a space, line feed or tab character ends the current word and begins the
    // next one (a CR LF pair is one character and does not split).
    static std::vector<std::string> preTokenize(std::string_view text);
    // Each byte of `word` replaced by its character in the byte table.
    static std::string byteEncode(std::string_view word);
    // The character (UTF-8) that stands for `byte`.
    static const std::string& byteToUnicode(unsigned char byte);
    // The byte a byte-table character stands for, if it is one.
    static std::optional<unsigned char> unicodeToByte(char32_t character);

    const std::vector<std::pair<std::string, std::string>>& bpeMerges() const { return m_core.merges(); }
    std::size_t vocabularySize() const { return m_core.size(); }

private:
    ByteLevelBPE m_core;
    int m_eosTokenId = 151643;
    int m_padTokenId = 151643;
    int m_bosTokenId = 151644;
};

} // namespace AudioCommon
