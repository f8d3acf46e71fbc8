// PretrainedTokenizer.cpp - reading "tokenizer.json" with bounds and type checks; encoding and decoding.
#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"

#include "AudioCommon/Tokenizers/TokenizerError.h"
#include "Platform/Text/Utf16.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace AudioCommon {

namespace {

    using TokenizerJson = nlohmann::json;

    // The word-splitting pattern of byte-level BPE vocabularies: contractions, letter runs, digit runs and
    // other runs, each with at most one leading space, then whitespace.
    constexpr std::u16string_view gpt2WordPattern
        = u"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

    // Enforces the size limit twice: the reported size refuses a big file before it is opened, and
    // the running total catches a file whose size could not be obtained or that grew meanwhile.
    // Exactly maximumFileSize bytes still passes.
    std::string readTokenizerFile(const std::filesystem::path& file)
    {
        std::error_code error;
        // An error here is not reported on its own. For a missing file the open below fails next,
        // and that exception names the path.
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (!error && size > PretrainedTokenizer::maximumFileSize)
            throw TokenizerError::invalidFormat(file.filename().string() + " is larger than 64 MB");
        std::ifstream stream(file, std::ios::binary);
        if (!stream)
            throw std::runtime_error("Cannot read " + file.string() + ": " + std::strerror(errno));
        std::string contents;
        char buffer[65536];
        // The last, short read fails but still leaves bytes in the buffer, so gcount() has to be
        // tested too or the tail would be lost. A 70000-byte file gives 65536 bytes, then 4464
        // from the failed read, then 0, which ends the loop.
        while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
            contents.append(buffer, static_cast<std::size_t>(stream.gcount()));
            if (contents.size() > PretrainedTokenizer::maximumFileSize)
                throw TokenizerError::invalidFormat(file.filename().string() + " is larger than 64 MB");
        }
        if (stream.bad())
            throw std::runtime_error("Cannot read " + file.string());
        return contents;
    }

    // Turns the JSON library's exception into a TokenizerError, so callers meet one error type for
    // malformed content; `name` is only used in the message.
    TokenizerJson parseTokenizerJson(std::string_view text, std::string_view name)
    {
        try {
            return TokenizerJson::parse(text);
        } catch (const TokenizerJson::exception& error) {
            throw TokenizerError::invalidFormat(std::string(name) + " is not JSON: " + error.what());
        }
    }

    // A non-negative id that fits an int.
    std::optional<int> tokenIdValue(const TokenizerJson& value)
    {
        // The parser stores non-negative integers as unsigned, and is_number_integer() is true for
        // those as well, so the unsigned case has to come first. A negative id falls to the signed
        // branch and is refused; 3.0 or "3" matches neither branch and gives nothing.
        if (value.is_number_unsigned()) {
            const auto id = value.get<std::uint64_t>();
            if (id <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
                return static_cast<int>(id);
            return std::nullopt;
        }
        if (value.is_number_integer()) {
            const auto id = value.get<std::int64_t>();
            if (id >= 0 && id <= std::numeric_limits<int>::max())
                return static_cast<int>(id);
        }
        return std::nullopt;
    }

    // The member `key` of `object` when it is present and not null.
    const TokenizerJson* member(const TokenizerJson& object, const char* key)
    {
        auto found = object.find(key);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    }

    // An absent or null key yields `fallback`, but a value of another type, such as 1 or "true",
    // is an error and is not converted. `where` only locates the key in the message.
    bool flag(const TokenizerJson& object, const char* key, bool fallback, const std::string& where)
    {
        const TokenizerJson* value = member(object, key);
        if (!value)
            return fallback;
        if (!value->is_boolean())
            throw TokenizerError::invalidFormat(where + "." + key + " is not true or false");
        return value->get<bool>();
    }

    // Accepts both spellings of a merge: the string "a b" and the array ["a", "b"]. The string
    // must hold exactly one space with text on both sides, so "ab", " b", "a " and "a b c" all
    // reach the throw. Only the array form can carry tokens that contain a space themselves.
    std::pair<std::string, std::string> mergePair(const TokenizerJson& merge, std::size_t index)
    {
        if (merge.is_string()) {
            const std::string& text = merge.get_ref<const std::string&>();
            const std::size_t space = text.find(' ');
            if (space != std::string::npos && space > 0 && space + 1 < text.size()
                && text.find(' ', space + 1) == std::string::npos)
                return { text.substr(0, space), text.substr(space + 1) };
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            return { merge[0].get<std::string>(), merge[1].get<std::string>() };
        }
        throw TokenizerError::invalidFormat("merge " + std::to_string(index) + " is not a pair of tokens");
    }

} // namespace

PretrainedTokenizer::PretrainedTokenizer()
    : m_wordPattern(gpt2WordPattern)
{
}

std::shared_ptr<PretrainedTokenizer> PretrainedTokenizer::fromFolder(const std::filesystem::path& folder)
{
    const std::filesystem::path configFile = folder / "tokenizer_config.json";
    std::error_code ignored;
    // The config file is parsed only to check its shape and nothing from it is kept. If exists()
    // itself fails, the file counts as absent.
    if (std::filesystem::exists(configFile, ignored)) {
        if (!parseTokenizerJson(readTokenizerFile(configFile), "tokenizer_config.json").is_object())
            throw TokenizerError::invalidFormat("tokenizer_config.json is not a JSON object");
    }
    return fromJson(readTokenizerFile(folder / "tokenizer.json"));
}

// Fills the tables in a fixed order: vocabulary, merges, added tokens, then the lookup data that
// encode() uses. The object is returned only at the end, so a throw at any step discards the
// half-filled tokenizer.
std::shared_ptr<PretrainedTokenizer> PretrainedTokenizer::fromJson(std::string_view tokenizerJson)
{
    if (tokenizerJson.size() > maximumFileSize)
        throw TokenizerError::invalidFormat("tokenizer.json is larger than 64 MB");
    const TokenizerJson root = parseTokenizerJson(tokenizerJson, "tokenizer.json");
    if (!root.is_object())
        throw TokenizerError::invalidFormat("tokenizer.json is not a JSON object");
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<PretrainedTokenizer> tokenizer(new PretrainedTokenizer());

    if (member(root, "normalizer"))
        throw TokenizerError::invalidFormat("normalizers are not supported");
    if (const TokenizerJson* pre = member(root, "pre_tokenizer")) {
        // A missing "type" becomes a JSON null, which differs from "ByteLevel" and is refused.
        // Without a pre_tokenizer entry the member defaults stay: no prefix space, word pattern
        // on.
        if (!pre->is_object() || pre->value("type", TokenizerJson()) != "ByteLevel")
            throw TokenizerError::invalidFormat("only the ByteLevel pre_tokenizer is supported");
        tokenizer->m_addPrefixSpace = flag(*pre, "add_prefix_space", false, "pre_tokenizer");
        tokenizer->m_useRegex = flag(*pre, "use_regex", true, "pre_tokenizer");
    }

    const TokenizerJson* model = member(root, "model");
    if (!model || !model->is_object())
        throw TokenizerError::invalidFormat("model is missing");
    // A model without a "type" is accepted as BPE; only a different value is refused.
    if (const TokenizerJson* type = member(*model, "type"); type && *type != "BPE")
        throw TokenizerError::invalidFormat("model.type is not BPE");
    const TokenizerJson* vocabulary = member(*model, "vocab");
    if (!vocabulary || !vocabulary->is_object())
        throw TokenizerError::invalidFormat("model.vocab is not a {token: id} dictionary");
    for (auto it = vocabulary->begin(); it != vocabulary->end(); ++it) {
        std::optional<int> id = tokenIdValue(it.value());
        if (!id)
            throw TokenizerError::invalidFormat("model.vocab has an id that is not a non-negative integer");
        tokenizer->m_core.addToken(it.key(), *id);
    }

    const TokenizerJson* merges = member(*model, "merges");
    if (merges && !merges->is_array())
        throw TokenizerError::invalidFormat("model.merges is not a list");
    if (merges) {
        // `core` refers to the same object that addMerge() changes below. Added tokens are not
        // loaded yet, so both halves and the joined text must come from model.vocab. With "h" and
        // "he" but no "e" in the vocabulary, the merge "h e" is refused.
        const ByteLevelBPE& core = tokenizer->m_core;
        for (std::size_t index = 0; index < merges->size(); ++index) {
            auto [left, right] = mergePair((*merges)[index], index);
            if (!core.tokenId(left) || !core.tokenId(right) || !core.tokenId(left + right))
                throw TokenizerError::invalidFormat(
                    "merge " + std::to_string(index) + " names a token that is not in the vocabulary");
            // The list position is the rank, and mergePair() never skips an entry, so ranks run
            // from 0 without gaps. The strings are moved out here, so the checks above must come
            // first.
            tokenizer->m_core.addMerge(std::move(left), std::move(right), static_cast<int>(index));
        }
    }

    if (const TokenizerJson* added = member(root, "added_tokens")) {
        if (!added->is_array())
            throw TokenizerError::invalidFormat("added_tokens is not a list");
        for (const TokenizerJson& entry : *added) {
            if (!entry.is_object())
                throw TokenizerError::invalidFormat("added_tokens holds an entry that is not an object");
            const TokenizerJson* idValue = member(entry, "id");
            const TokenizerJson* content = member(entry, "content");
            std::optional<int> id = idValue ? tokenIdValue(*idValue) : std::nullopt;
            // An empty text must not get through: front() below needs a character, and encode()
            // would match it without moving forward.
            if (!id || !content || !content->is_string() || content->get_ref<const std::string&>().empty())
                throw TokenizerError::invalidFormat("added_tokens holds an entry without an id and a text");
            const bool special = flag(entry, "special", false, "added_tokens");
            tokenizer->m_core.addAddedToken(*id, content->get<std::string>(), special);
        }
    }
    // Builds the search data from the core's table once all entries are in. The first-byte flags
    // let encode() skip the list wherever no added token can begin.
    for (const auto& [id, token] : tokenizer->m_core.addedTokens()) {
        tokenizer->m_addedByLength.emplace_back(token.content, id);
        tokenizer->m_addedFirstBytes[static_cast<unsigned char>(token.content.front())] = true;
    }
    // encode() takes the first match, so longer texts must come first: with "<a>" and "<a>b", the
    // input "<a>b" has to give the second. Equal lengths are ordered by text to keep the result
    // independent of table order.
    std::sort(tokenizer->m_addedByLength.begin(), tokenizer->m_addedByLength.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first < b.first;
    });
    return tokenizer;
}

// Scans for added tokens and hands the text between them to appendSegmentIds(). With "<s>" added
// as id 7, "hi<s>yo" matches at position 2: "hi" is encoded, 7 is pushed, segmentStart becomes 5,
// and "yo" is encoded after the loop.
std::vector<int> PretrainedTokenizer::encode(const std::string& text) const
{
    std::vector<int> ids;
    std::size_t segmentStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::pair<std::string, int>* found = nullptr;
        if (m_addedFirstBytes[static_cast<unsigned char>(text[position])]) {
            for (const auto& added : m_addedByLength) {
                // compare() shortens the range at the end of the text, so a longer added token
                // there simply does not match.
                if (text.compare(position, added.first.size(), added.first) == 0) {
                    found = &added;
                    break;
                }
            }
        }
        if (!found) {
            ++position;
            continue;
        }
        // The segment is empty when two added tokens touch, and appendSegmentIds() then does
        // nothing. segmentStart is 0 only until the first match, so text that follows a leading
        // added token gets no prefix space.
        appendSegmentIds(std::string_view(text).substr(segmentStart, position - segmentStart), segmentStart == 0, ids);
        ids.push_back(found->second);
        position += found->first.size();
        segmentStart = position;
    }
    appendSegmentIds(std::string_view(text).substr(segmentStart), segmentStart == 0, ids);
    return ids;
}

void PretrainedTokenizer::appendSegmentIds(std::string_view segment, bool atTextStart, std::vector<int>& ids) const
{
    if (segment.empty())
        return;
    // Declared outside the branch because `segment` becomes a view into it and is used until the
    // method returns.
    std::string prefixed;
    if (m_addPrefixSpace && atTextStart && segment.front() != ' ') {
        prefixed = " " + std::string(segment);
        segment = prefixed;
    }
    // With the pattern off, the whole segment is merged as a single word.
    if (!m_useRegex) {
        m_core.appendWordIds(segment, ids);
        return;
    }
    // The pattern runs on UTF-16, so match offsets count UTF-16 units. They may index `wide` only,
    // never `segment`; each piece is turned back into UTF-8 for the core.
    const std::u16string wide = Platform::Text::utf16(segment);
    // In a run of spaces the last one goes to the following word: "a  b" splits into "a", " " and
    // " b", because \s+(?!\S) gives back one space when a non-space follows.
    for (const Platform::Text::Regex::Match& match : m_wordPattern.matches(wide))
        m_core.appendWordIds(Platform::Text::utf8(std::u16string_view(wide).substr(match.start, match.length)), ids);
}

// The false argument keeps special tokens in the text; Qwen3Tokenizer::decode() passes true and
// also trims the result.
std::string PretrainedTokenizer::decode(const std::vector<int>& tokens) const { return m_core.decode(tokens, false); }

} // namespace AudioCommon
