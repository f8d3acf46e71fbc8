/*
 * Converts text to token ids and back over one byte-level BPE core, which is filled from a
 * vocabulary file and the two optional files beside it. load() adds the vocabulary first and then
 * runs loadTokenizerConfig() and loadMerges(), all writing to that same core; nothing here clears
 * it, so a second load adds to the first. encode() depends on what was loaded: with merges, words
 * from preTokenize() go to the core, and without them each grapheme cluster is looked up by
 * itself. decode() lets the core rebuild the text and then trims its ends.
 */
#include "AudioCommon/Tokenizers/Qwen3Tokenizer.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"
#include "AudioCommon/Tokenizers/TokenizerError.h"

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

    std::string readFile(const std::filesystem::path& file)
    {
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
        std::ostringstream contents;
        // An empty file inserts nothing, which marks `contents` as failed but not `stream`, so the
        // result is an empty string and no exception.
        contents << stream.rdbuf();
        if (stream.bad())
            throw std::runtime_error("Cannot read " + file.string());
        return contents.str();
    }

    // Text that is not JSON gives a std::runtime_error with the path, while load() reports JSON of
    // the wrong shape as a TokenizerError.
    Json readJson(const std::filesystem::path& file)
    {
        const std::string text = readFile(file);
        try {
            return Json::parse(text);
        } catch (const Json::exception& error) {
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

    // Works on decoded scalars so that multi-byte spaces such as U+3000 are removed whole. Line
    // feeds are not in the trimmed set: " hi\n " becomes "hi\n", since the line feed stops the
    // scan from the right.
    std::string trimmingSpacesAndTabs(const std::string& text)
    {
        std::vector<std::pair<std::size_t, char32_t>> scalars;
        for (std::size_t i = 0; i < text.size();) {
            const DecodedScalar scalar = decodeScalar(text, i);
            // A malformed byte has length 1, so the loop still advances. It is recorded as U+FFFD,
            // which is no space, and therefore ends the trimming; the byte itself is kept in the
            // result.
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
        // The cut ends where the first trimmed scalar starts, or at the end of the text when
        // nothing was trimmed there. For "  hi ", first is 2 and last is 4, so bytes 2 to 4 are
        // kept.
        const std::size_t end = last < scalars.size() ? scalars[last].first : text.size();
        return text.substr(begin, end - begin);
    }

    // Unlike tokenIdValue() in the other tokenizer, this accepts negative ids down to the smallest
    // int. Unsigned values are tested first because is_number_integer() holds for them too;
    // fractions and strings give nothing.
    std::optional<int> intId(const Json& value)
    {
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
            // The limit is one above the largest int so that "-2147483648" survives until its sign
            // is applied; "2147483648" without a sign is refused by the range check after the
            // loop. Stopping here also keeps a very long key from overflowing the 64-bit value.
            if (value > std::int64_t { std::numeric_limits<int>::max() } + 1)
                return std::nullopt;
        }
        value = negative ? -value : value;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(value);
    }

} // namespace

const std::string& Qwen3Tokenizer::byteToUnicode(unsigned char byte) { return ByteLevelBPE::byteToUnicode(byte); }

std::optional<unsigned char> Qwen3Tokenizer::unicodeToByte(char32_t character)
{
    return ByteLevelBPE::unicodeToByte(character);
}

void Qwen3Tokenizer::load(const std::filesystem::path& vocabularyFile)
{
    const Json vocabulary = readJson(vocabularyFile);
    if (!vocabulary.is_object())
        throw TokenizerError::invalidFormat("Expected {token: id} dictionary");
    // Ids are all checked into a separate list first, so one bad id throws before the core has
    // changed.
    std::vector<std::pair<std::string, int>> entries;
    entries.reserve(vocabulary.size());
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it) {
        std::optional<int> id = intId(it.value());
        if (!id)
            throw TokenizerError::invalidFormat("Expected {token: id} dictionary");
        entries.emplace_back(it.key(), *id);
    }
    for (auto& [token, id] : entries)
        m_core.addToken(std::move(token), id);

    // The vocabulary is in the core by now, and an exception from either load below leaves it
    // there. Both files are optional, and an error from exists() counts as absent.
    const std::filesystem::path folder = vocabularyFile.parent_path();
    std::error_code ignored;
    if (std::filesystem::exists(folder / "tokenizer_config.json", ignored))
        loadTokenizerConfig(folder / "tokenizer_config.json");
    if (std::filesystem::exists(folder / "merges.txt", ignored))
        loadMerges(folder / "merges.txt");
    std::cout << "Loaded tokenizer with " << m_core.size() << " tokens, " << m_core.merges().size() << " merges\n";
}

void Qwen3Tokenizer::loadTokenizerConfig(const std::filesystem::path& file)
{
    const Json config = readJson(file);
    if (!config.is_object())
        return;
    auto decoder = config.find("added_tokens_decoder");
    if (decoder == config.end() || !decoder->is_object())
        return;
    // Checks every entry before adding the first, so a table with one non-object entry adds
    // nothing. The find() calls below also rely on each value being an object.
    for (const Json& entry : *decoder) {
        if (!entry.is_object())
            return;
    }
    int count = 0;
    for (auto it = decoder->begin(); it != decoder->end(); ++it) {
        std::optional<int> id = decimalKey(it.key());
        auto content = it.value().find("content");
        // At this level a faulty entry is skipped by itself and the rest are still added; only
        // added ones are counted.
        if (!id || content == it.value().end() || !content->is_string())
            continue;
        const std::string& text = content->get_ref<const std::string&>();
        // Older files mark control tokens only by their "<|...|>" form.
        auto flag = it.value().find("special");
        // A "special" value that is not a boolean is treated like a missing one. The length test
        // keeps "<|>" out: it starts with "<|" and ends with "|>", but both share the one bar. The
        // result matters to decode(), which leaves special tokens out.
        const bool special = flag != it.value().end() && flag->is_boolean()
            ? flag->get<bool>()
            : text.size() >= 4 && text.starts_with("<|") && text.ends_with("|>");
        m_core.addAddedToken(*id, text, special);
        ++count;
    }
    std::cout << "Loaded " << count << " added tokens from tokenizer_config.json\n";
}

// Splits the whole file into lines first and adds merges in a second pass, so a file with
// malformed UTF-8 throws before any merge is added. The lines are views into `text`, which has to
// stay alive and unchanged until the end.
void Qwen3Tokenizer::loadMerges(const std::filesystem::path& file)
{
    const std::string text = readFile(file);
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const DecodedScalar scalar = decodeScalar(text, i);
        if (!scalar.valid)
            throw std::runtime_error(file.string() + " is not UTF-8 text");
        // Each newline scalar ends a line by itself, so CR LF leaves an empty line in between: "a
        // b", CR LF, "c d" gives three lines, and the pairs get ranks 0 and 2. Their order is
        // unaffected.
        if (isNewline(scalar.value)) {
            lines.push_back(std::string_view(text).substr(lineStart, i - lineStart));
            lineStart = i + scalar.length;
        }
        i += scalar.length;
    }
    // Takes the last line when no newline ends the file; otherwise this is an empty view, skipped
    // below.
    lines.push_back(std::string_view(text).substr(lineStart));

    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string_view line = lines[number];
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos)
            continue;
        // The rank is the line's index with skipped lines counted, so after one "#" header line
        // the first pair has rank 1. Ranks may have gaps but still rise in file order.
        m_core.addMerge(
            std::string(line.substr(0, space)), std::string(line.substr(space + 1)), static_cast<int>(number));
    }
}

// A separator is kept as the start of the next word, so joining the words gives the input back.
// "hi  yo" becomes "hi", " " and " yo": the second space pushes the first one out as a word of its
// own.
std::vector<std::string> Qwen3Tokenizer::preTokenize(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    for (std::string_view character : graphemeClusters(text)) {
        if (character == " " || character == "\n" || character == "\t") {
            if (!current.empty())
                words.push_back(std::move(current));
            // Replaces the content completely, which is needed because `current` may have just
            // been moved from.
            current.assign(character);
        } else {
            current.append(character);
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::string Qwen3Tokenizer::byteEncode(std::string_view word) { return ByteLevelBPE::byteEncode(word); }

// Expects a word that byteEncode() has already converted, and starts merging from one symbol per
// grapheme cluster. encode() does not pass through here; it calls the core directly with plain
// words.
std::vector<std::string> Qwen3Tokenizer::bpe(std::string_view word) const
{
    std::vector<std::string> symbols;
    for (std::string_view character : graphemeClusters(word))
        symbols.emplace_back(character);
    return m_core.bpe(std::move(symbols));
}

std::vector<int> Qwen3Tokenizer::encode(const std::string& text) const
{
    std::vector<int> ids;
    // Without merges no words are formed: each cluster is looked up exactly as written, without
    // byte encoding, and is dropped when it has no id.
    if (m_core.merges().empty()) {
        for (std::string_view character : graphemeClusters(text)) {
            if (std::optional<int> id = m_core.tokenId(character))
                ids.push_back(*id);
        }
        return ids;
    }
    // Text is split only at the separators of preTokenize(); there is no search for added tokens
    // as in PretrainedTokenizer::encode().
    for (const std::string& word : preTokenize(text))
        m_core.appendWordIds(word, ids);
    return ids;
}

std::string Qwen3Tokenizer::decode(const std::vector<int>& tokens) const
{
    // The true argument makes the core leave out special tokens. Trimming comes after the pieces
    // are joined, so spaces between tokens survive.
    return trimmingSpacesAndTabs(m_core.decode(tokens, true));
}

std::optional<int> Qwen3Tokenizer::tokenId(std::string_view token) const { return m_core.tokenId(token); }

std::optional<std::string> Qwen3Tokenizer::token(int id) const { return m_core.token(id); }

void Qwen3Tokenizer::printSpecialTokenMappings(std::ostream& out) const
{
    // Some literals are split after \xA0 because a hex escape takes in every hex digit that
    // follows, and the "a" of "assistant" and the "E" of "English" would count as digits. The
    // bytes C4 A0 are U+0120, the usual byte-level BPE character for a leading space, so words are
    // listed with and without it.
    static const char* const texts[]
        = { "<|im_start|>", "<|im_end|>", "<|audio_start|>", "<|audio_end|>", "<|audio_pad|>", "<asr_text>",
              "<|endoftext|>", "system", "user", "assistant", "language", "English", "\xC4\xA0system", "\xC4\xA0user",
              "\xC4\xA0"
              "assistant",
              "\xC4\xA0language",
              "\xC4\xA0"
              "English",
              "\n", "\xC4\x8A" };
    out << "Token ID mappings:\n";
    for (const char* text : texts) {
        out << "  '" << text;
        if (std::optional<int> id = tokenId(text))
            out << "' -> " << *id << '\n';
        else
            out << "' -> NOT FOUND\n";
    }
}

void Qwen3Tokenizer::printSpecialTokenMappings() const { printSpecialTokenMappings(std::cout); }

} // namespace AudioCommon
