/*
 * Exercises Qwen3Tokenizer from its static byte table and word splitting up to loading, encoding,
 * decoding and concurrent use. Helpers write small vocabulary, merge and configuration files into
 * a temporary folder. The LoadedTokenizer fixture writes all three before its single load, because
 * load is given the vocabulary's path and picks up the neighbouring files itself. In that
 * vocabulary a single byte's id equals its value and merged pieces start at 300, so expected ids
 * can be read off the input. Tests that need other tables build their own folder and tokenizer.
 */
#include "AudioCommon/Tokenizers/Qwen3Tokenizer.h"

#include "AudioCommon/Tokenizers/GraphemeClusters.h"
#include "AudioCommon/Tokenizers/TokenizerError.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using AudioCommon::Qwen3Tokenizer;
using AudioCommon::TokenizerError;

namespace {

void writeFile(const std::filesystem::path& file, const std::string& contents)
{
    std::ofstream(file, std::ios::binary) << contents;
}

// Escapes only the quote and the backslash. That is enough for the byte table, because control
// bytes are represented there by characters from U+0100 upwards and never appear raw.
std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Every byte is a token whose id is the byte's value; merged pieces from 300 on.
const std::vector<std::string> mergedPieces { "ll", "He", "Hell", "Hello", "\xC4\xA0w", "or", "\xC4\xA0wor",
    "\xC4\xA0worl", "\xC4\xA0world" };

std::string vocabularyJson()
{
    std::string json = "{";
    for (int byte = 0; byte < 256; ++byte)
        json += jsonString(Qwen3Tokenizer::byteToUnicode(static_cast<unsigned char>(byte))) + ":" + std::to_string(byte)
            + ",";
    // Ids follow list order, so "ll" is 300, "Hello" is 303 and the piece for " world" is 308. The
    // last entry closes the object instead of adding a comma.
    for (std::size_t i = 0; i < mergedPieces.size(); ++i)
        json += jsonString(mergedPieces[i]) + ":" + std::to_string(300 + i) + (i + 1 < mergedPieces.size() ? "," : "}");
    return json;
}

// Nine lines are usable, including the one that ends in CR LF. The version line is a comment, and
// the last three are malformed: a double space, a trailing space and no space at all.
const char* const merges = "#version: 0.2\n"
                           "l l\n"
                           "H e\r\n"
                           "He ll\n"
                           "Hell o\n"
                           "\xC4\xA0 w\n"
                           "o r\n"
                           "\xC4\xA0w or\n"
                           "\xC4\xA0wor l\n"
                           "\xC4\xA0worl d\n"
                           "a  b\n"
                           "a b \n"
                           "abc\n";

// Five entries are usable, among them the key with a plus sign. The keys "abc" and "-" are not
// integers, and entry 12 has no content. "Hello" is also in the vocabulary under 303, which sets
// up a clash.
const char* const tokenizerConfig = R"({"added_tokens_decoder": {
    "151643": {"content": "<|endoftext|>", "special": true},
    "151644": {"content": "<|im_start|>"},
    "+200000": {"content": "<asr_text>"},
    "400": {"content": "<a|b>"},
    "401": {"content": "Hello"},
    "abc": {"content": "<|never|>"},
    "-": {"content": "<|never2|>"},
    "12": {"special": true}
}})";

class LoadedTokenizer : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(folder.path() / "vocab.json", vocabularyJson());
        writeFile(folder.path() / "merges.txt", merges);
        writeFile(folder.path() / "tokenizer_config.json", tokenizerConfig);
        // The neighbouring files must already exist here, since this one call reads them too.
        tokenizer.load(folder.path() / "vocab.json");
    }

    Tavrin::Testing::TemporaryFolder folder;
    Qwen3Tokenizer tokenizer;
};

} // namespace

TEST(Qwen3Tokenizer, byteTableMapsEveryByteToItsOwnCharacter)
{
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode(' '), "\xC4\xA0"); // U+0120
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode('\n'), "\xC4\x8A"); // U+010A
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode('A'), "A");
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode(0), "\xC4\x80"); // U+0100
    // Bytes without a printable form take characters from U+0100 on in byte order. Bytes 0 to 32
    // use U+0100 to U+0120, so 127 is next at U+0121; 127 to 160 run up to U+0142, which leaves
    // U+0143 for 173.
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode(127), "\xC4\xA1"); // U+0121
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode(173), "\xC5\x83"); // U+0143
    EXPECT_EQ(Qwen3Tokenizer::byteToUnicode(0xE9), "\xC3\xA9"); // printable Latin-1 stands for itself
    std::set<std::string> characters;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string& character = Qwen3Tokenizer::byteToUnicode(static_cast<unsigned char>(byte));
        characters.insert(character);
        const AudioCommon::DecodedScalar scalar = AudioCommon::decodeScalar(character, 0);
        // The character must be exactly one scalar that fills the whole string, or the reverse
        // lookup below would test only a part of it.
        ASSERT_TRUE(scalar.valid && scalar.length == character.size()) << byte;
        EXPECT_EQ(Qwen3Tokenizer::unicodeToByte(scalar.value), byte);
    }
    // A set drops duplicates, so 256 entries mean that no two bytes share a character.
    EXPECT_EQ(characters.size(), 256u);
    EXPECT_EQ(Qwen3Tokenizer::unicodeToByte(0x120), ' ');
    EXPECT_EQ(Qwen3Tokenizer::unicodeToByte(0x144), std::nullopt);
}

TEST(Qwen3Tokenizer, preTokenizingStartsAWordAtEverySpaceLineFeedOrTab)
{
    // The separator opens the next word instead of closing the previous one. Two line feeds
    // therefore give "\n" and "\nb", and a trailing space becomes a word of its own.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases {
        { "Hello world", { "Hello", " world" } },
        { "a\n\nb", { "a", "\n", "\nb" } },
        { "a  b", { "a", " ", " b" } },
        { " lead", { " lead" } },
        { "x\ty ", { "x", "\ty", " " } },
        { "a\r\nb", { "a\r\nb" } }, // CR LF is one character
        { "a \xCC\x81"
          "b",
            { "a \xCC\x81"
              "b" } }, // a space carrying a combining mark is no space
        { "\xE6\x9D\xB1 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
            { "\xE6\x9D\xB1", " \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB" } },
        { "", {} },
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(Qwen3Tokenizer::preTokenize(text), words) << text;

    EXPECT_EQ(Qwen3Tokenizer::byteEncode(" world"), "\xC4\xA0world");
    EXPECT_EQ(Qwen3Tokenizer::byteEncode("\nb"),
        "\xC4\x8A"
        "b");
    // The two UTF-8 bytes C3 and A9 are mapped separately to U+00C3 and U+00A9, and each of those
    // takes two bytes again.
    EXPECT_EQ(Qwen3Tokenizer::byteEncode("\xC3\xA9"), "\xC3\x83\xC2\xA9");
}

TEST_F(LoadedTokenizer, readsTheVocabularyTheAddedTokensAndTheWellFormedMerges)
{
    // That is 256 + 9 + 5 = 270. Ids are what is counted, so "Hello" contributes both 303 and 401.
    EXPECT_EQ(tokenizer.vocabularySize(), 256u + mergedPieces.size() + 5u);
    EXPECT_EQ(tokenizer.bpeMerges().size(), 9u) << "comment, empty and malformed lines are skipped";
    EXPECT_EQ(tokenizer.tokenId("<|endoftext|>"), 151643);
    EXPECT_EQ(tokenizer.token(200000), "<asr_text>");
    EXPECT_EQ(tokenizer.tokenId("Hello"), 401) << "an added token replaces a vocabulary entry";
    // Only the lookup from text to id was replaced; the old id still decodes.
    EXPECT_EQ(tokenizer.token(303), "Hello");
    EXPECT_EQ(tokenizer.tokenId("<|never|>"), std::nullopt);
    EXPECT_EQ(tokenizer.tokenId("<|never2|>"), std::nullopt);
    EXPECT_EQ(tokenizer.token(12), "\xC4\x8C") << "an entry without content is skipped";
    EXPECT_EQ(tokenizer.eosTokenId(), 151643);
    EXPECT_EQ(tokenizer.padTokenId(), 151643);
    EXPECT_EQ(tokenizer.bosTokenId(), 151644);
}

TEST_F(LoadedTokenizer, encodesAndDecodesTextOfEveryScript)
{
    // "Hello" is looked up by text and gives the added token's 401, while " world" merges step by
    // step into the piece with id 308.
    EXPECT_EQ(tokenizer.encode("Hello world"), (std::vector<int> { 401, 308 }));
    EXPECT_EQ(tokenizer.decode({ 303, 308 }), "Hello world");
    // No merge joins the two bytes of the accented letter, so each is emitted under its own byte
    // value.
    EXPECT_EQ(tokenizer.encode("caf\xC3\xA9"), (std::vector<int> { 'c', 'a', 'f', 0xC3, 0xA9 }));
    EXPECT_EQ(tokenizer.encode("Hello\n"), (std::vector<int> { 401, '\n' }));

    const std::vector<std::string> texts {
        "Hello world",
        "caf\xC3\xA9 cre\xCC\x80me", // composed and decomposed accents
        "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAF\xE5\xA4\xA7\xE3\x81\x8D\xE3\x81\x84", // CJK
        "ok \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xF0\x9F\x87\xBA\xF0\x9F\x87\xB8!", // ZWJ sequence, flag
        "line\r\nbreaks\n\n\tand  spaces",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(text)), text) << text;
}

TEST_F(LoadedTokenizer, decodingDropsControlTokensKeepsMarkersAndTrimsSpaces)
{
    // Spaces and tabs are trimmed at both ends, but line feeds are not. These added tokens carry
    // no special flag apart from 151643, and there the form decides: <|im_start|> is dropped,
    // while <asr_text> is kept as a marker.
    const std::vector<std::pair<std::vector<int>, std::string>> cases {
        { { 151643 }, "" }, { { 200000 }, "<asr_text>" }, { { 151644, 303, 151643, 308 }, "Hello world" },
        { { 308, 308 }, "world world" }, // two words that start with U+0120: no leading space
        { { 303, 999999, 308 }, "Hello world" }, // unknown id skipped
        { { 'h', '\n' }, "h\n" }, // line breaks stay
        { { '\t', ' ', 'h', ' ' }, "h" }, { { 400 }, "<a|b>" }, // not a marker (it holds a bar): mapped per character
    };
    for (const auto& [ids, text] : cases)
        EXPECT_EQ(tokenizer.decode(ids), text);
}

TEST_F(LoadedTokenizer, bytesThatAreNotUtf8DecodeAsReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // A valid start cut short gives one replacement for the whole fragment: E2 82 could have
    // continued. After ED, the byte A0 is not an allowed continuation, so each of the three
    // surrogate bytes is replaced on its own.
    const std::vector<std::pair<std::vector<int>, std::string>> cases {
        { { 0xFF, 'a' }, replacement + "a" },
        { { 0xE2, 0x82, 'a' }, replacement + "a" }, // one truncated sequence, one replacement
        { { 0xC3 }, replacement },
        { { 0xED, 0xA0, 0x80 }, replacement + replacement + replacement }, // a surrogate is no scalar
        { { 0xF0, 0x9F, 0x98, 0x80 }, "\xF0\x9F\x98\x80" },
    };
    for (const auto& [ids, text] : cases)
        EXPECT_EQ(tokenizer.decode(ids), text);
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one. Encoding keeps the raw byte as id 255; the loss happens only when decoding.
    EXPECT_EQ(tokenizer.encode("a\xFF"
                               "b"),
        (std::vector<int> { 'a', 0xFF, 'b' }));
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("a\xFF"
                                                "b")),
        "a" + replacement + "b");
}

TEST(Qwen3Tokenizer, mergesApplyByRankAndAllOccurrencesAtOnce)
{
    Tavrin::Testing::TemporaryFolder folder;
    writeFile(folder.path() / "m.txt", "x x\na b\nb c\na b\n");
    Qwen3Tokenizer tokenizer;
    tokenizer.loadMerges(folder.path() / "m.txt");
    // Pairs are merged from left to right without overlap, so the third "x" finds no partner.
    EXPECT_EQ(tokenizer.bpe("xxx"), (std::vector<std::string> { "xx", "x" }));
    EXPECT_EQ(tokenizer.bpe("xxxx"), (std::vector<std::string> { "xx", "xx" }));
    // "a b" occurs again on a later line and takes that rank, so "b c" goes first.
    EXPECT_EQ(tokenizer.bpe("abc"), (std::vector<std::string> { "a", "bc" }));
    EXPECT_EQ(tokenizer.bpe(""), std::vector<std::string> {});
    EXPECT_EQ(tokenizer.bpe("q"), std::vector<std::string> { "q" });
}

TEST(Qwen3Tokenizer, withoutMergesEachCharacterIsLookedUpWhole)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The JSON escape yields "e" followed by a combining accent, two scalars that form one
    // character. Its id is found only if the pair is looked up as a unit.
    writeFile(folder.path() / "vocab.json", R"({"a": 1, "b": 2, "e\u0301": 3})");
    Qwen3Tokenizer tokenizer;
    tokenizer.load(folder.path() / "vocab.json");
    EXPECT_EQ(tokenizer.encode("ab"), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(tokenizer.encode("cd"), std::vector<int> {});
    // "x" has no entry and is left out without an error.
    EXPECT_EQ(tokenizer.encode("e\xCC\x81x"), std::vector<int> { 3 });
}

TEST(Qwen3Tokenizer, refusedFilesLeaveTheTablesAsTheyWere)
{
    Tavrin::Testing::TemporaryFolder folder;
    Qwen3Tokenizer tokenizer;
    writeFile(folder.path() / "good.json", R"({"a": 1})");
    tokenizer.load(folder.path() / "good.json");

    // The last id exceeds 2147483647, the largest 32-bit int, and must be refused rather than
    // wrapped.
    const std::vector<std::pair<std::string, std::string>> shapes { { "list", "[1, 2]" },
        { "text id", R"({"b": "2"})" }, { "fraction", R"({"b": 2.5})" }, { "id too large", R"({"b": 9999999999})" } };
    for (const auto& [name, json] : shapes) {
        writeFile(folder.path() / "bad.json", json);
        try {
            tokenizer.load(folder.path() / "bad.json");
            ADD_FAILURE() << name << " was accepted";
        } catch (const TokenizerError& error) {
            EXPECT_EQ(error.kind(), TokenizerError::Kind::invalidFormat);
            EXPECT_STREQ(error.what(), "Invalid tokenizer format: Expected {token: id} dictionary") << name;
        }
    }
    // The closing brace is missing, so this fails as JSON syntax and not as a wrong shape.
    writeFile(folder.path() / "broken.json", R"({"b": 2)");
    EXPECT_THROW(tokenizer.load(folder.path() / "broken.json"), std::runtime_error);
    EXPECT_THROW(tokenizer.load(folder.path() / "missing.json"), std::runtime_error);
    // The one entry from good.json has survived the failed loads, and the "b" that several refused
    // files carried has not slipped in.
    EXPECT_EQ(tokenizer.tokenId("a"), 1);
    EXPECT_EQ(tokenizer.tokenId("b"), std::nullopt);
    EXPECT_EQ(tokenizer.vocabularySize(), 1u);
}

TEST(Qwen3Tokenizer, brokenCompanionFilesFailTheLoadButOddShapesAreIgnored)
{
    Tavrin::Testing::TemporaryFolder folder;
    writeFile(folder.path() / "vocab.json", R"({"a": 1})");
    Qwen3Tokenizer tokenizer;

    writeFile(folder.path() / "tokenizer_config.json", "{not json");
    EXPECT_THROW(tokenizer.load(folder.path() / "vocab.json"), std::runtime_error);

    for (const char* config : { "[]", R"({"other": 1})", R"({"added_tokens_decoder": {"5": "text"}})" }) {
        writeFile(folder.path() / "tokenizer_config.json", config);
        // A new tokenizer for each shape ensures that the size comes from this load alone.
        Qwen3Tokenizer fresh;
        fresh.load(folder.path() / "vocab.json");
        EXPECT_EQ(fresh.vocabularySize(), 1u) << config;
    }

    // The bytes FF FE are not valid UTF-8. The configuration left by the loop is one that load
    // tolerates, so the exception comes from the merges.
    writeFile(folder.path() / "merges.txt", "a b\n\xFF\xFE\n");
    EXPECT_THROW(tokenizer.load(folder.path() / "vocab.json"), std::runtime_error);
}

TEST_F(LoadedTokenizer, printsTheSpecialTokenMappings)
{
    std::ostringstream out;
    tokenizer.printSpecialTokenMappings(out);
    const std::string printed = out.str();
    // Searching from position 0 pins these lines to the start of the output. The fixture defines
    // no <|im_end|>, which is why it is reported as missing.
    EXPECT_EQ(printed.rfind("Token ID mappings:\n  '<|im_start|>' -> 151644\n  '<|im_end|>' -> NOT FOUND\n", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("  '<|endoftext|>' -> 151643\n"), std::string::npos);
    EXPECT_NE(printed.find("  '\n' -> NOT FOUND\n  '\xC4\x8A' -> 10\n"), std::string::npos);
}

TEST_F(LoadedTokenizer, encodesFromSeveralThreadsOnceLoaded)
{
    std::vector<std::thread> threads;
    // All slots exist before the threads start, so each thread writes its own element and the
    // vector never reallocates.
    std::vector<std::vector<int>> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = tokenizer.encode("Hello world \xE6\x9D\xB1"); });
    // Joining comes before reading, so the results are complete and the comparison below does not
    // race.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
}

TEST(Qwen3Tokenizer, decodingDecidesByTheAddedTokenTableNotByTheTokensForm)
{
    Tavrin::Testing::TemporaryFolder folder;
    writeFile(folder.path() / "vocab.json", R"({"<|x|>": 1, "<\u0120b>": 2, "h": 3})");
    // An explicit flag overrides the form: <|shown|> looks like a control token but is kept, and
    // [hidden] does not look like one but is dropped.
    writeFile(folder.path() / "tokenizer_config.json", R"({"added_tokens_decoder": {
        "10": {"content": "<|shown|>", "special": false}, "11": {"content": "[hidden]", "special": true}}})");
    Qwen3Tokenizer tokenizer;
    tokenizer.load(folder.path() / "vocab.json");
    // Ordinary vocabulary is mapped back through the byte table whatever it looks like.
    EXPECT_EQ(tokenizer.decode({ 3, 1, 2 }), "h<|x|>< b>");
    EXPECT_EQ(tokenizer.decode({ 3, 10, 11, 3 }), "h<|shown|>h");
}
