// WhisperTokenizerWrapper.cpp - special-token lookup and word splitting.
#include "Ventriq/Tokenizer/WhisperTokenizerWrapper.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"
#include "Platform/Text/ScriptMajority.h"
#include "Ventriq/Tokenizer/Constants.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace Ventriq {

namespace {

    // U+FFFD as its three UTF-8 bytes. In a decoded piece it hints that a character still lacks
    // bytes which a later token brings; groupTokensByUnicode decides whether that is so.
    constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

    // Gives one id for each token in the same order, so a token that does not fit still takes its
    // place in the list.
    std::vector<int> narrowedIds(const std::vector<std::int64_t>& tokens)
    {
        std::vector<int> ids;
        ids.reserve(tokens.size());
        for (std::int64_t token : tokens) {
            // An id no int can hold is unknown to every vocabulary; -1 is skipped the same way.
            const bool fits = token >= 0 && token <= std::numeric_limits<int>::max();
            ids.push_back(fits ? static_cast<int>(token) : -1);
        }
        return ids;
    }

    // The index of the first character that holds U+FFFD; nothing when none does.
    std::optional<std::size_t> firstReplacement(const std::vector<std::string_view>& characters)
    {
        // The index counts grapheme clusters, not bytes, so groupTokensByUnicode can add it to its
        // count of emitted characters.
        for (std::size_t index = 0; index < characters.size(); ++index) {
            if (characters[index].find(replacementCharacter) != std::string_view::npos)
                return index;
        }
        return std::nullopt;
    }

    // The space separator category also takes in the no-break space and the ideographic space
    // U+3000. A tab is a control character there, so it is tested by itself; a newline is neither
    // and is not trimmed.
    bool isSpaceOrTab(char32_t scalar) { return scalar == U'\t' || u_charType(scalar) == U_SPACE_SEPARATOR; }

    // Exactly one punctuation scalar once spaces and tabs at both ends are trimmed.
    bool isLonePunctuation(std::string_view text)
    {
        std::vector<char32_t> scalars;
        // Steps by the length decodeScalar reports, which must be at least one byte for the loop
        // to end. Invalid bytes become U+FFFD, a symbol and not punctuation, so they cannot pass
        // the test below.
        for (std::size_t offset = 0; offset < text.size();) {
            const AudioCommon::DecodedScalar scalar = AudioCommon::decodeScalar(text, offset);
            scalars.push_back(scalar.valid ? scalar.value : U'\uFFFD');
            offset += scalar.length;
        }
        auto first = std::find_if_not(scalars.begin(), scalars.end(), isSpaceOrTab);
        // The backward search stops at `first`, so a text of blanks alone gives last == first, and
        // the length test then keeps *first from being read. " , " leaves one scalar and passes; "
        // ?!" leaves two and does not.
        auto last = std::find_if_not(scalars.rbegin(), std::make_reverse_iterator(first), isSpaceOrTab).base();
        return last - first == 1 && u_ispunct(*first);
    }

} // namespace

WhisperTokenizerWrapper::WhisperTokenizerWrapper(
    std::shared_ptr<const AudioCommon::Tokenizer> tokenizer, std::optional<std::filesystem::path> tokenizerFolder)
    : m_tokenizer(std::move(tokenizer))
    , m_tokenizerFolder(std::move(tokenizerFolder))
{
    // Widens the tokenizer's int id to 64 bits. The constructor needs a tokenizer that is not
    // null, since the lookups run right here.
    const auto lookup = [this](std::string_view text, std::int64_t fallback) -> std::int64_t {
        std::optional<int> id = m_tokenizer->tokenId(text);
        return id ? std::int64_t { *id } : fallback;
    };
    m_specialTokens.endToken = lookup("<|endoftext|>", 50257);
    m_specialTokens.englishToken = lookup("<|en|>", 50259);
    // Older vocabularies name the no-speech token "<|nocaptions|>"; the fixed id fits only one layout.
    std::optional<int> noSpeech = m_tokenizer->tokenId("<|nospeech|>");
    if (!noSpeech)
        noSpeech = m_tokenizer->tokenId("<|nocaptions|>");
    m_specialTokens.noSpeechToken = noSpeech ? std::int64_t { *noSpeech } : 50362;
    m_specialTokens.noTimestampsToken = lookup("<|notimestamps|>", 50363);
    // Looks up the same text as endToken. This id is the border the class works with: ids below it
    // are text, ids from it on are special.
    m_specialTokens.specialTokenBegin = lookup("<|endoftext|>", 50257);
    m_specialTokens.startOfPreviousToken = lookup("<|startofprev|>", 50361);
    m_specialTokens.startOfTranscriptToken = lookup("<|startoftranscript|>", 50258);
    m_specialTokens.timeTokenBegin = lookup("<|0.00|>", 50364);
    m_specialTokens.transcribeToken = lookup("<|transcribe|>", 50359);
    m_specialTokens.translateToken = lookup("<|translate|>", 50358);
    m_specialTokens.whitespaceToken = lookup(" ", 220);

    // Runs after specialTokenBegin is set, because the test below compares with it. A code the
    // vocabulary lacks adds nothing, and the set keeps an id only once if two names share a code.
    for (const auto& [name, code] : Constants::languageCodesByName()) {
        // The code "en" gives the text "<|en|>".
        std::optional<int> id = m_tokenizer->tokenId("<|" + code + "|>");
        if (id && *id > m_specialTokens.specialTokenBegin)
            m_allLanguageTokens.insert(*id);
    }
}

std::vector<std::int64_t> WhisperTokenizerWrapper::encode(const std::string& text) const
{
    const std::vector<int> ids = m_tokenizer->encode(text);
    return { ids.begin(), ids.end() };
}

std::string WhisperTokenizerWrapper::decode(const std::vector<std::int64_t>& tokens) const
{
    return m_tokenizer->decode(narrowedIds(tokens));
}

std::optional<std::int64_t> WhisperTokenizerWrapper::tokenId(std::string_view token) const
{
    std::optional<int> id = m_tokenizer->tokenId(token);
    return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

std::optional<std::string> WhisperTokenizerWrapper::tokenText(std::int64_t id) const
{
    // Without the range check the cast would wrap: 4294967296 would become 0 and return the text
    // of another token. A negative id that fits an int is passed on as it is.
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return std::nullopt;
    return m_tokenizer->tokenText(static_cast<int>(id));
}

std::int64_t WhisperTokenizerWrapper::vocabularySize() const { return m_tokenizer->vocabularySize(); }

WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::splitIntoWords(const std::vector<std::int64_t>& tokens) const
{
    // Only the text tokens decide the script, since the Latin letters in a token such as "<|en|>"
    // could tip the majority. The grouping itself still gets the whole list.
    std::vector<std::int64_t> textTokens;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(textTokens),
        [this](std::int64_t token) { return token < m_specialTokens.specialTokenBegin; });
    static constexpr std::array<std::string_view, 6> unicodeGroupingLanguages { "zh", "ja", "th", "lo", "my", "yue" };
    const std::optional<std::string> language = Platform::Text::scriptMajorityLanguage(decode(textTokens));
    // A text with no majority language goes to space grouping, just as a language outside the list
    // does.
    if (language
        && std::find(unicodeGroupingLanguages.begin(), unicodeGroupingLanguages.end(), *language)
            != unicodeGroupingLanguages.end())
        return groupTokensByUnicode(tokens);
    return groupTokensBySpaces(tokens);
}

WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::groupTokensByUnicode(
    const std::vector<std::int64_t>& tokens) const
{
    WordsAndTokens result;
    if (tokens.empty())
        return result;
    const std::string fullText = decode(tokens);
    const std::vector<std::string_view> fullCharacters = AudioCommon::graphemeClusters(fullText);
    // Counts the clusters in the pieces already emitted, which gives the place of the current
    // piece within fullCharacters.
    std::size_t emittedCharacters = 0;
    std::vector<std::int64_t> piece;
    // A piece grows by one token at a time and is decoded again as a whole. If a character's bytes
    // are spread over two tokens, the first decode shows U+FFFD where the full text has the whole
    // character, so the piece waits; the second token completes it.
    for (std::int64_t token : tokens) {
        piece.push_back(token);
        std::string text = decode(piece);
        // The clusters are views into `text`, so `text` may be moved out only after their last
        // use.
        const std::vector<std::string_view> characters = AudioCommon::graphemeClusters(text);
        const std::optional<std::size_t> replacement = firstReplacement(characters);
        bool complete = !replacement;
        if (replacement) {
            // A U+FFFD that the whole text holds too is part of the text, not a character cut in two.
            const std::size_t position = emittedCharacters + *replacement;
            complete = position < fullCharacters.size()
                && fullCharacters[position].find(replacementCharacter) != std::string_view::npos;
        }
        if (!complete)
            continue;
        emittedCharacters += characters.size();
        result.first.push_back(std::move(text));
        result.second.push_back(std::move(piece));
        piece.clear();
    }
    return result;
}

WhisperTokenizer::WordsAndTokens WhisperTokenizerWrapper::groupTokensBySpaces(
    const std::vector<std::int64_t>& tokens) const
{
    WordsAndTokens pieces = groupTokensByUnicode(tokens);
    WordsAndTokens words;
    for (std::size_t index = 0; index < pieces.first.size(); ++index) {
        std::string& text = pieces.first[index];
        std::vector<std::int64_t>& pieceTokens = pieces.second[index];
        // The first token stands for the piece. There is one, because groupTokensByUnicode emits a
        // piece only after adding a token to it.
        const bool special = pieceTokens.front() >= m_specialTokens.specialTokenBegin;
        const bool withSpace = text.starts_with(' ');
        // The first piece opens a word whatever it holds, so back() below has an element. The
        // pieces " Hel", "lo", " world", "." give " Hello", " world", "."; after " it", the pieces
        // "'" and "s" give "'s", since "s" joins the mark before it.
        if (special || withSpace || isLonePunctuation(text) || words.first.empty()) {
            words.first.push_back(std::move(text));
            words.second.push_back(std::move(pieceTokens));
        } else {
            words.first.back() += text;
            words.second.back().insert(words.second.back().end(), pieceTokens.begin(), pieceTokens.end());
        }
    }
    return words;
}

} // namespace Ventriq
