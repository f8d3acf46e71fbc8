// ByteLevelBPE.h - the byte-level byte-pair-encoding core shared by the project's tokenizers: the byte
// table, the token tables with their added tokens, ranked merges, and decoding ids to UTF-8 text.
//
// How a text is split into words before the merges run is the tokenizer's own (each vocabulary format has
// its rule); everything from the words' bytes to ids, and back, is here. Filled once, then only read:
// the const operations may run on several threads at once; filling must not overlap any other use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AudioCommon {

class ByteLevelBPE {
public:
    // A token of the added-token table: kept whole when encoding and written as its text when decoding.
    struct AddedToken {
        std::string content;
        // Control tokens, left out when decoding skips special tokens.
        bool special = false;
    };

    // An ordinary vocabulary entry, written in byte-table characters. A later entry for the same text or
    // id replaces the earlier mapping in that direction.
    void addToken(std::string token, int id);
    // An entry of the added-token table; it also becomes the vocabulary's entry for `id` and `content`.
    void addAddedToken(int id, std::string content, bool special);
    // A merge of two symbols; a lower rank merges first, and a pair given again takes its later rank.
    void addMerge(std::string left, std::string right, int rank);

    // `symbols` merged by rank until no ranked pair is left; every occurrence of the best pair at once.
    std::vector<std::string> bpe(std::vector<std::string> symbols) const;
    // The ids of one pre-tokenized word: its bytes mapped through the byte table, split into characters,
    // merged; pieces without an id are dropped.
    void appendWordIds(std::string_view word, std::vector<int>& ids) const;
    // Added tokens as their text (special ones left out when `skipSpecialTokens`), other tokens mapped back
    // through the byte table (characters outside it kept as they are), unknown ids skipped; the bytes read
    // as UTF-8 with every ill-formed sequence replaced by U+FFFD.
    std::string decode(const std::vector<int>& ids, bool skipSpecialTokens) const;

    std::optional<int> tokenId(std::string_view token) const;
    std::optional<std::string> token(int id) const;
    const AddedToken* addedToken(int id) const;
    const std::unordered_map<int, AddedToken>& addedTokens() const { return m_addedTokens; }
    // Ids that have a token.
    std::size_t size() const { return m_idToToken.size(); }
    // The largest id that has a token; -1 when there is none.
    int maximumId() const { return m_maximumId; }
    const std::vector<std::pair<std::string, std::string>>& merges() const { return m_merges; }

    // The character (UTF-8) that stands for `byte`: printable bytes stand for themselves, the 68 others
    // for U+0100 upwards in byte order.
    static const std::string& byteToUnicode(unsigned char byte);
    // The byte a byte-table character stands for, if it is one.
    static std::optional<unsigned char> unicodeToByte(char32_t character);
    // Each byte of `word` replaced by its character in the byte table.
    static std::string byteEncode(std::string_view word);
    // `bytes` as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
    static std::string repairedUtf8(std::string_view bytes);

private:
    std::unordered_map<int, std::string> m_idToToken;
    std::unordered_map<std::string, int> m_tokenToId;
    std::unordered_map<int, AddedToken> m_addedTokens;
    std::vector<std::pair<std::string, std::string>> m_merges;
    std::unordered_map<std::string, int> m_mergeRanks;
    int m_maximumId = -1;
};

} // namespace AudioCommon
