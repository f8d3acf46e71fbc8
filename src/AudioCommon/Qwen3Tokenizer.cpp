/*
 * Converts between text and token ids with byte-level byte-pair encoding. Loading fills two maps,
 * id to token and token to id, from the vocabulary, lets the added tokens of a neighbouring
 * configuration file override them, and ranks the merges. Encoding splits text into words, spells
 * their bytes as printable characters, merges neighbouring symbols by rank and looks up the
 * pieces. Decoding reverses the spelling over the whole token sequence, then repairs the UTF-8 and
 * trims. The lookups only read the maps, so load must come first.
 */
#include "AudioCommon/Qwen3Tokenizer.h"

#include "AudioCommon/GraphemeClusters.h"
#include "AudioCommon/TokenizerError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace AudioCommon {

namespace {

    using Json = nlohmann::json;

    // Two directions of one mapping between the 256 byte values and the characters that spell them
    // in tokens. 188 bytes keep their own code point and 68 get new ones, so the code points in
    // use end at 256 + 67 = 323.
    struct ByteTable {
        std::array<std::string, 256> toCharacter;
        // Indexed by code point; -1 where the code point stands for no byte.
        std::array<short, 256 + 68> toByte;
    };

    // Picks the length by range: U+0120 is below 0x800, so it becomes 0xC0 | 4 and 0x80 | 0x20,
    // the bytes C4 A0.
    void appendUtf8(std::string& out, char32_t c)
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

    // Printable bytes stand for themselves; the 68 others take the code points from 256 upwards, in byte order.
    const ByteTable& byteTable()
    {
        // Built on first use; the language makes the initialisation of a local static run once
        // even when threads race for it.
        static const ByteTable table = [] {
            ByteTable built;
            built.toByte.fill(-1);
            char32_t next = 256;
            for (int byte = 0; byte < 256; ++byte) {
                const bool printable
                    = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || (byte >= 174 && byte <= 255);
                // Byte order matters, since the vocabulary spells bytes this way. Bytes 0 to 32
                // take 256 to 288, so a space becomes U+0120 and a line feed U+010A; byte 173, the
                // last one remapped, takes 323.
                const char32_t character = printable ? static_cast<char32_t>(byte) : next++;
                appendUtf8(built.toCharacter[byte], character);
                built.toByte[character] = static_cast<short>(byte);
            }
            return built;
        }();
        return table;
    }

    std::string readFile(const std::filesystem::path& file)
    {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
        std::ostringstream contents;
        // For an empty file this sets the fail bit on contents, not on stream, so the result is an
        // empty string and no error.
        contents << stream.rdbuf();
        if (stream.bad())
            throw std::runtime_error("Cannot read " + file.string());
        return contents.str();
    }

    Json readJson(const std::filesystem::path& file)
    {
        const std::string text = readFile(file);
        try {
            return Json::parse(text);
        } catch (const Json::exception& error) {
            // Adds the file name, which the parser's own message lacks.
            throw std::runtime_error(file.string() + " is not JSON: " + error.what());
        }
    }

    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators.
    bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

    // Space separators (Zs) and the tab.
    bool isSpaceOrTab(char32_t c)
    {
        return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
            || c == 0x205F || c == 0x3000;
    }

    // `bytes` as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
    std::string repairedUtf8(const std::string& bytes)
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
            // Number of continuation bytes the lead byte calls for. Stray continuation bytes, C0,
            // C1 and F5 to FF can start nothing, so they are replaced singly.
            std::size_t needed = lead >= 0xC2 && lead <= 0xDF ? 1
                : lead >= 0xE0 && lead <= 0xEF                ? 2
                : lead >= 0xF0 && lead <= 0xF4                ? 3
                                                              : 0;
            ++i;
            // Stops at the first byte that does not fit and leaves it for the next round. E2 82 41
            // becomes one U+FFFD followed by "A", so a cut-off character never swallows the text
            // after it.
            for (std::size_t k = 0; k < needed && i < bytes.size(); ++k) {
                const auto next = static_cast<unsigned char>(bytes[i]);
                unsigned char low = 0x80;
                unsigned char high = 0xBF;
                // Only the first continuation byte has narrower limits: they rule out overlong
                // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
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
                if (next < low || next > high)
                    break;
                ++i;
            }
            out += "\xEF\xBF\xBD";
        }
        return out;
    }

    std::string trimmingSpacesAndTabs(const std::string& text)
    {
        // Byte offsets are kept beside the scalars so that the cut falls between characters, never
        // inside one. Ill-formed input counts as U+FFFD, which is not trimmed.
        std::vector<std::pair<std::size_t, char32_t>> scalars;
        for (std::size_t i = 0; i < text.size();) {
            const DecodedScalar scalar = decodeScalar(text, i);
            scalars.emplace_back(i, scalar.valid ? scalar.value : 0xFFFD);
            i += scalar.length;
        }
        std::size_t first = 0;
        while (first < scalars.size() && isSpaceOrTab(scalars[first].second))
            ++first;
        std::size_t last = scalars.size();
        while (last > first && isSpaceOrTab(scalars[last - 1].second))
            --last;
        if (first == last)
            return {};
        const std::size_t begin = scalars[first].first;
        // The end is where the first trimmed trailing scalar starts. For " a" plus a tab, first is
        // 1 and last is 2, so bytes 1 to 2 remain: "a". Newlines are not trimmed.
        const std::size_t end = last < scalars.size() ? scalars[last].first : text.size();
        return text.substr(begin, end - begin);
    }

    std::optional<int> intId(const Json& value)
    {
        // Must come before the signed test, which also accepts unsigned numbers: a value above the
        // int64 range would be converted wrongly there. Floating-point numbers pass neither test,
        // so 1.0 is no id.
        if (value.is_number_unsigned()) {
            const auto id = value.get<std::uint64_t>();
            if (id > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return std::nullopt;
            return static_cast<int>(id);
        }
        if (value.is_number_integer()) {
            const auto id = value.get<std::int64_t>();
            if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
                return std::nullopt;
            return static_cast<int>(id);
        }
        return std::nullopt;
    }

    // An optional sign, then decimal digits only; ids must fit an int.
    std::optional<int> decimalKey(std::string_view key)
    {
        bool negative = false;
        if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
            negative = key.front() == '-';
            key.remove_prefix(1);
        }
        if (key.empty() || key.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::int64_t value = 0;
        for (char digit : key) {
            value = value * 10 + (digit - '0');
            // Checking after each digit keeps the 64-bit value from overflowing on long input. The
            // limit is one above the int maximum so that "-2147483648" gets through; the positive
            // 2147483648 is rejected by the range check after the sign is applied.
            if (value > std::int64_t { std::numeric_limits<int>::max() } + 1)
                return std::nullopt;
        }
        value = negative ? -value : value;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(value);
    }

} // namespace

const std::string& Qwen3Tokenizer::byteToUnicode(unsigned char byte) { return byteTable().toCharacter[byte]; }

std::optional<unsigned char> Qwen3Tokenizer::unicodeToByte(char32_t character)
{
    const ByteTable& table = byteTable();
    // The size test comes first because it guards the index. Code points from 324 upwards, and
    // gaps such as U+0020, stand for no byte.
    if (character >= table.toByte.size() || table.toByte[character] < 0)
        return std::nullopt;
    return static_cast<unsigned char>(table.toByte[character]);
}

void Qwen3Tokenizer::load(const std::filesystem::path& vocabularyFile)
{
    const Json vocabulary = readJson(vocabularyFile);
    if (!vocabulary.is_object())
        throw TokenizerError::invalidFormat("Expected {token: id} dictionary");
    // Entries are collected and checked before the maps are touched, so a malformed vocabulary
    // adds nothing. An error in one of the later files, however, leaves the vocabulary loaded.
    std::vector<std::pair<std::string, int>> entries;
    entries.reserve(vocabulary.size());
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it) {
        std::optional<int> id = intId(it.value());
        if (!id)
            throw TokenizerError::invalidFormat("Expected {token: id} dictionary");
        entries.emplace_back(it.key(), *id);
    }
    for (auto& [token, id] : entries) {
        // The id map is filled first because the next line moves the token away. If two tokens
        // share an id, the later one is what decoding sees, while both still encode to that id.
        m_idToToken[id] = token;
        m_tokenToId[std::move(token)] = id;
    }

    const std::filesystem::path folder = vocabularyFile.parent_path();
    // With an error code, exists() does not throw; a check that fails counts as an absent file.
    // Both neighbouring files are optional.
    std::error_code ignored;
    if (std::filesystem::exists(folder / "tokenizer_config.json", ignored))
        loadTokenizerConfig(folder / "tokenizer_config.json");
    if (std::filesystem::exists(folder / "merges.txt", ignored))
        loadMerges(folder / "merges.txt");
    std::cout << "Loaded tokenizer with " << m_idToToken.size() << " tokens, " << m_bpeMerges.size() << " merges\n";
}

// Broken JSON throws, but JSON of an unexpected shape is ignored and leaves the vocabulary as it
// was.
void Qwen3Tokenizer::loadTokenizerConfig(const std::filesystem::path& file)
{
    const Json config = readJson(file);
    if (!config.is_object())
        return;
    auto decoder = config.find("added_tokens_decoder");
    if (decoder == config.end() || !decoder->is_object())
        return;
    // One entry that is not an object rejects the whole table, and this is settled before the
    // first token is stored. Entries with a bad id or content are merely skipped, one by one, in
    // the loop below.
    for (const Json& entry : *decoder) {
        if (!entry.is_object())
            return;
    }
    int count = 0;
    for (auto it = decoder->begin(); it != decoder->end(); ++it) {
        std::optional<int> id = decimalKey(it.key());
        auto content = it.value().find("content");
        if (!id || content == it.value().end() || !content->is_string())
            continue;
        const std::string& text = content->get_ref<const std::string&>();
        // Runs after the vocabulary is stored, so an added token replaces the text of an id
        // already in use.
        m_idToToken[*id] = text;
        m_tokenToId[text] = *id;
        ++count;
    }
    std::cout << "Loaded " << count << " added tokens from tokenizer_config.json\n";
}

void Qwen3Tokenizer::loadMerges(const std::filesystem::path& file)
{
    const std::string text = readFile(file);
    // The lines are views into text, which must stay unchanged until the merges have been copied
    // out.
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedScalar scalar = decodeScalar(text, i);
        if (!scalar.valid)
            throw std::runtime_error(file.string() + " is not UTF-8 text");
        if (isNewline(scalar.value)) {
            lines.push_back(std::string_view(text).substr(lineStart, i - lineStart));
            lineStart = i + scalar.length;
        }
        i += scalar.length;
    }
    // The last line may lack a terminator. If the file ends with one, this adds an empty line,
    // which is skipped.
    lines.push_back(std::string_view(text).substr(lineStart));

    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string_view line = lines[number];
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t space = line.find(' ');
        // A merge is exactly two symbols with a single space between them; other lines are passed
        // over.
        if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos)
            continue;
        std::string left(line.substr(0, space));
        std::string right(line.substr(space + 1));
        // The rank is the line's index, counting skipped lines too. The gaps do no harm, as bpe()
        // only compares ranks: lower wins. The key is built before the two halves are moved into
        // the list.
        m_bpeMergeRanks[left + " " + right] = static_cast<int>(number);
        m_bpeMerges.emplace_back(std::move(left), std::move(right));
    }
}

// A space, line feed or tab starts a new word and stays at its front, so joining the words gives
// the text back. "a  b" with two spaces splits into "a", " " and " b".
std::vector<std::string> Qwen3Tokenizer::preTokenize(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    for (std::string_view character : graphemeClusters(text)) {
        if (character == " " || character == "\n" || character == "\t") {
            if (!current.empty())
                words.push_back(std::move(current));
            // Also gives current a defined value again after the move above.
            current.assign(character);
        } else {
            current.append(character);
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::string Qwen3Tokenizer::byteEncode(std::string_view word)
{
    std::string encoded;
    // Two bytes per input byte are enough, since the highest code point in the table, 323, takes
    // two bytes in UTF-8.
    encoded.reserve(word.size() * 2);
    for (char byte : word)
        encoded += byteToUnicode(static_cast<unsigned char>(byte));
    return encoded;
}

// Expects a byte-encoded word. Each round joins the neighbouring pair of lowest rank, until no
// pair has a rank or one symbol is left. With "o w" ranked 3 and "l o" ranked 5, the symbols l, o,
// w become l, ow; "l ow" is then looked up in turn.
std::vector<std::string> Qwen3Tokenizer::bpe(std::string_view word) const
{
    std::vector<std::string> symbols;
    for (std::string_view character : graphemeClusters(word))
        symbols.emplace_back(character);
    std::string key;
    while (symbols.size() > 1) {
        int bestRank = std::numeric_limits<int>::max();
        // An index equal to the size means that no ranked pair has been found yet.
        std::size_t best = symbols.size();
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            key.assign(symbols[i]).append(" ").append(symbols[i + 1]);
            auto rank = m_bpeMergeRanks.find(key);
            if (rank != m_bpeMergeRanks.end() && (best == symbols.size() || rank->second < bestRank)) {
                bestRank = rank->second;
                best = i;
            }
        }
        if (best == symbols.size())
            break;
        const std::string left = symbols[best];
        const std::string right = symbols[best + 1];
        std::vector<std::string> merged;
        merged.reserve(symbols.size());
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            // Joins all occurrences of the pair in one pass, from the left and without overlap:
            // for the pair a, a the symbols a, a, a become aa, a. At least one pair is joined, so
            // the list shrinks in each round and the outer loop ends.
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

std::vector<int> Qwen3Tokenizer::encode(const std::string& text) const
{
    std::vector<int> ids;
    // Without merges each character is looked up as it stands, without the byte spelling.
    if (m_bpeMerges.empty()) {
        for (std::string_view character : graphemeClusters(text)) {
            auto id = m_tokenToId.find(std::string(character));
            if (id != m_tokenToId.end())
                ids.push_back(id->second);
        }
        return ids;
    }
    for (const std::string& word : preTokenize(text)) {
        for (const std::string& piece : bpe(byteEncode(word))) {
            // Pieces missing from the vocabulary are dropped without an error. Special tokens get
            // no treatment of their own here; tokenId() finds them by their full text.
            auto id = m_tokenToId.find(piece);
            if (id != m_tokenToId.end())
                ids.push_back(id->second);
        }
    }
    return ids;
}

std::string Qwen3Tokenizer::decode(const std::vector<int>& tokens) const
{
    // Bytes are gathered over all tokens before any repair, because one character may be split
    // between tokens: C3 from one and A9 from the next together form "é".
    std::string bytes;
    for (int id : tokens) {
        auto entry = m_idToToken.find(id);
        if (entry == m_idToToken.end())
            continue;
        const std::string& token = entry->second;
        // Control tokens such as <|im_end|> leave no trace in the text, whereas the next test
        // keeps markers without a bar, such as <asr_text>, literally.
        if (token.starts_with("<|") && token.ends_with("|>"))
            continue;
        if (token.starts_with("<") && token.ends_with(">") && token.find('|') == std::string::npos) {
            bytes += token;
            continue;
        }
        for (std::string_view character : graphemeClusters(token)) {
            const DecodedScalar scalar = decodeScalar(character, 0);
            std::optional<unsigned char> byte;
            // Only a cluster made of a single scalar can stand for a byte; others are copied
            // unchanged.
            if (scalar.valid && scalar.length == character.size())
                byte = unicodeToByte(scalar.value);
            if (byte)
                bytes += static_cast<char>(*byte);
            else
                bytes.append(character);
        }
    }
    // Repair comes first so that trimming works on well-formed text. Trimming also removes the
    // space that a first token such as U+0120 plus "hi" carries, giving "hi".
    return trimmingSpacesAndTabs(repairedUtf8(bytes));
}

std::optional<int> Qwen3Tokenizer::tokenId(std::string_view token) const
{
    auto id = m_tokenToId.find(std::string(token));
    if (id == m_tokenToId.end())
        return std::nullopt;
    return id->second;
}

// Returns the stored spelling, not decoded text: a leading space still appears as U+0120.
std::optional<std::string> Qwen3Tokenizer::token(int id) const
{
    auto entry = m_idToToken.find(id);
    if (entry == m_idToToken.end())
        return std::nullopt;
    return entry->second;
}

void Qwen3Tokenizer::printSpecialTokenMappings(std::ostream& out) const
{
    // Some words are listed plain and with the byte spelling of a leading space, as these are
    // separate vocabulary entries. The literals before "assistant" and "English" are split because
    // a hex escape would otherwise take in the following a or E as another digit.
    static const char* const kTexts[]
        = { "<|im_start|>", "<|im_end|>", "<|audio_start|>", "<|audio_end|>", "<|audio_pad|>", "<asr_text>",
              "<|endoftext|>", "system", "user", "assistant", "language", "English", "\xC4\xA0system", "\xC4\xA0user",
              "\xC4\xA0"
              "assistant",
              "\xC4\xA0language",
              "\xC4\xA0"
              "English",
              "\n", "\xC4\x8A" };
    out << "Token ID mappings:\n";
    for (const char* text : kTexts) {
        out << "  '" << text;
        if (std::optional<int> id = tokenId(text))
            out << "' -> " << *id << '\n';
        else
            out << "' -> NOT FOUND\n";
    }
}

void Qwen3Tokenizer::printSpecialTokenMappings() const { printSpecialTokenMappings(std::cout); }

} // namespace AudioCommon
