// ByteLevelBPE.cpp - byte table, merges and decoding of the shared byte-level tokenizer core.
#include "AudioCommon/Tokenizers/ByteLevelBPE.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"

#include <array>
#include <limits>

namespace AudioCommon {

namespace {

    // Both directions of the byte mapping. The 188 printable bytes keep their own code point and
    // the 68 others take 256 to 323, so `toByte` needs 324 slots; `short` holds both -1 and 255.
    struct BpeByteTable {
        std::array<std::string, 256> toCharacter;
        // Indexed by code point; -1 where the code point stands for no byte.
        std::array<short, 256 + 68> toByte;
    };

    // Only values up to 323 arrive from the table below, so its characters take one or two bytes:
    // 0x120 becomes 0xC4 0xA0.
    void appendScalarUtf8(std::string& out, char32_t c)
    {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    const BpeByteTable& bpeByteTable()
    {
        // Built by the first call, even when several threads arrive together, and unchanged
        // afterwards, so references into it stay valid while the program's statics live.
        static const BpeByteTable table = [] {
            BpeByteTable built;
            built.toByte.fill(-1);
            char32_t next = 256;
            for (int byte = 0; byte < 256; ++byte) {
                const bool printable
                    = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174 && byte <= 255);
                // `next` advances only for non-printable bytes: 0 to 32 take 256 to 288 (a space
                // becomes U+0120), 127 to 160 take 289 to 322, and 173 takes 323. Stored
                // vocabularies depend on this order.
                const char32_t character = printable ? static_cast<char32_t>(byte) : next++;
                appendScalarUtf8(built.toCharacter[byte], character);
                built.toByte[character] = static_cast<short>(byte);
            }
            return built;
        }();
        return table;
    }

} // namespace

void ByteLevelBPE::addToken(std::string token, int id)
{
    // Copy first, move second: the text is needed as value here and as key below. Giving id 5
    // first "a" and then "b" leaves "a" still mapped to 5.
    m_idToToken[id] = token;
    m_tokenToId[std::move(token)] = id;
    m_maximumId = std::max(m_maximumId, id);
}

void ByteLevelBPE::addAddedToken(int id, std::string content, bool special)
{
    // `content` is passed as a copy because the next line moves it into the added-token entry.
    addToken(content, id);
    m_addedTokens[id] = AddedToken { std::move(content), special };
}

void ByteLevelBPE::addMerge(std::string left, std::string right, int rank)
{
    // The key must have the same form that `bpe` looks up, and must be complete before both halves
    // are moved away. A space can separate them because the byte table writes the space byte as
    // U+0120. A repeated pair overwrites its rank but is listed again in `m_merges`.
    std::string key;
    key.reserve(left.size() + right.size() + 1);
    key.append(left).append(" ").append(right);
    m_mergeRanks[std::move(key)] = rank;
    m_merges.emplace_back(std::move(left), std::move(right));
}

// Each round finds the lowest-ranked adjacent pair and joins it, shortening the list by at least
// one, so the loop ends. With "l o" at rank 0 and "lo w" at rank 1, `l o w l o` becomes `lo w lo`,
// then `low lo`. Empty or single-symbol input comes back as it is.
std::vector<std::string> ByteLevelBPE::bpe(std::vector<std::string> symbols) const
{
    std::string key;
    while (symbols.size() > 1) {
        int bestRank = std::numeric_limits<int>::max();
        std::size_t best = symbols.size();
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            key.assign(symbols[i]).append(" ").append(symbols[i + 1]);
            auto rank = m_mergeRanks.find(key);
            // `best == symbols.size()` means no pair found yet, which lets even a rank equal to
            // the integer maximum be chosen. The strict comparison gives ties to the leftmost
            // pair.
            if (rank != m_mergeRanks.end() && (best == symbols.size() || rank->second < bestRank)) {
                bestRank = rank->second;
                best = i;
            }
        }
        if (best == symbols.size())
            break;
        // Copies, not references: the loop below moves symbols out while still comparing against
        // these two.
        const std::string left = symbols[best];
        const std::string right = symbols[best + 1];
        std::vector<std::string> merged;
        merged.reserve(symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            // Matches are taken left to right without overlap, so `a a a` with the pair `a a`
            // gives `aa a`. The extra `++i` steps over the right half.
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                merged.push_back(left + right);
                ++i;
            } else {
                merged.push_back(std::move(symbols[i]));
            }
        }
        symbols = std::move(merged);
    }
    return symbols;
}

void ByteLevelBPE::appendWordIds(std::string_view word, std::vector<int>& ids) const
{
    // Every byte-table character is one scalar, so the characters of the encoded word are its bytes.
    std::vector<std::string> symbols;
    symbols.reserve(word.size());
    for (char byte : word)
        symbols.push_back(byteToUnicode(static_cast<unsigned char>(byte)));
    for (const std::string& piece : bpe(std::move(symbols))) {
        // Ids are added after whatever `ids` already holds; a word whose pieces all lack ids adds
        // nothing.
        auto id = m_tokenToId.find(piece);
        if (id != m_tokenToId.end())
            ids.push_back(id->second);
    }
}

std::string ByteLevelBPE::decode(const std::vector<int>& ids, bool skipSpecialTokens) const
{
    // Bytes of all tokens are gathered before the UTF-8 repair, since one character may be split
    // across tokens; repairing each token alone would turn both halves into U+FFFD.
    std::string bytes;
    for (int id : ids) {
        // Looked up first because added tokens also sit in `m_idToToken`. Their content is plain
        // text: sent through the byte table, an "é" (U+00E9) would shrink to the single byte 0xE9.
        if (const AddedToken* added = addedToken(id)) {
            if (!(skipSpecialTokens && added->special))
                bytes += added->content;
            continue;
        }
        auto entry = m_idToToken.find(id);
        if (entry == m_idToToken.end())
            continue;
        const std::string& token = entry->second;
        for (std::size_t i = 0; i < token.size();) {
            // An undecodable byte has length 1, so the loop still advances and the byte is copied
            // unchanged.
            const DecodedScalar scalar = decodeScalar(token, i);
            std::optional<unsigned char> byte;
            if (scalar.valid)
                byte = unicodeToByte(scalar.value);
            if (byte)
                bytes += static_cast<char>(*byte);
            else
                bytes.append(token, i, scalar.length);
            i += scalar.length;
        }
    }
    return repairedUtf8(bytes);
}

std::optional<int> ByteLevelBPE::tokenId(std::string_view token) const
{
    auto id = m_tokenToId.find(std::string(token));
    if (id == m_tokenToId.end())
        return std::nullopt;
    return id->second;
}

std::optional<std::string> ByteLevelBPE::token(int id) const
{
    auto entry = m_idToToken.find(id);
    if (entry == m_idToToken.end())
        return std::nullopt;
    return entry->second;
}

const ByteLevelBPE::AddedToken* ByteLevelBPE::addedToken(int id) const
{
    // The pointer refers to the map's own entry and survives later insertions, but not the end of
    // this object's life.
    auto entry = m_addedTokens.find(id);
    return entry == m_addedTokens.end() ? nullptr : &entry->second;
}

const std::string& ByteLevelBPE::byteToUnicode(unsigned char byte) { return bpeByteTable().toCharacter[byte]; }

std::optional<unsigned char> ByteLevelBPE::unicodeToByte(char32_t character)
{
    const BpeByteTable& table = bpeByteTable();
    // The range test must come before the index. A plain space (U+0020) lies within range but
    // stands for no byte, so it gives no value.
    if (character >= table.toByte.size() || table.toByte[character] < 0)
        return std::nullopt;
    return static_cast<unsigned char>(table.toByte[character]);
}

std::string ByteLevelBPE::byteEncode(std::string_view word)
{
    std::string encoded;
    // Table characters take at most two bytes, so this is enough for any word.
    encoded.reserve(word.size() * 2);
    for (char byte : word)
        encoded += byteToUnicode(static_cast<unsigned char>(byte));
    return encoded;
}

std::string ByteLevelBPE::repairedUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const DecodedScalar scalar = decodeScalar(bytes, i);
        if (scalar.valid) {
            out.append(bytes, i, scalar.length);
            i += scalar.length;
            continue;
        }
        // Skip the lead byte and the continuation bytes that could still have completed it.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // How many continuation bytes the lead calls for. Stray continuation bytes and the leads
        // 0xC0, 0xC1 and 0xF5 upwards get 0, so each is replaced alone.
        std::size_t needed = lead >= 0xC2 && lead <= 0xDF ? 1
            : lead >= 0xE0 && lead <= 0xEF                ? 2
            : lead >= 0xF0 && lead <= 0xF4                ? 3
                                                          : 0;
        ++i;
        for (std::size_t k = 0; k < needed && i < bytes.size(); ++k) {
            const auto next = static_cast<unsigned char>(bytes[i]);
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            // Some leads narrow the first continuation byte, ruling out overlong forms (0xE0,
            // 0xF0), surrogates (0xED) and values above U+10FFFF (0xF4). ED A0 80 therefore gives
            // three replacements, as A0 cannot follow ED.
            if (k == 0) {
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
                else if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            // The byte that does not fit stays unread and starts the next round: E2 82 41 gives
            // one U+FFFD, then "A".
            if (next < low || next > high)
                break;
            ++i;
        }
        out += "\xEF\xBF\xBD";
    }
    return out;
}

} // namespace AudioCommon
