// PretrainedTokenizerTest.cpp - the tokenizer.json reader against the real English vocabulary and hostile files.
#include "AudioCommon/Tokenizers/PretrainedTokenizer.h"

#include "AudioCommon/Tokenizers/TokenizerError.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using AudioCommon::PretrainedTokenizer;
using AudioCommon::TokenizerError;

namespace {

// Holds both the reference cases and the tokenizer files they are checked against.
const std::filesystem::path englishFolder
    = std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/whisper/tokenizer-en";

struct EncodingCase {
    std::string text;
    std::vector<int> ids;
};

// Undoes the four escapes of the text column, left to right.
std::string unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // The increment consumes the escaped character, so an escaped backslash followed by n
        // gives a backslash and the letter n, not a line feed. Any character other than t, n or r
        // stands for itself.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Reads one case per line: the escaped text, a tab, then the ids separated by white space.
std::vector<EncodingCase> englishCases()
{
    // Binary mode keeps the bytes as stored, without line-ending translation on Windows.
    std::ifstream file(englishFolder / "cases.tsv", std::ios::binary);
    std::vector<EncodingCase> cases;
    for (std::string line; std::getline(file, line);) {
        // The first raw tab ends the text column, so a tab inside the text has to be written as an
        // escape.
        const std::size_t tab = line.find('\t');
        EncodingCase entry { unescaped(line.substr(0, tab)), {} };
        std::istringstream ids(line.substr(tab + 1));
        for (int id; ids >> id;)
            entry.ids.push_back(id);
        cases.push_back(std::move(entry));
    }
    return cases;
}

// Loads the large vocabulary on first use and shares it between tests. The static pointer keeps
// the returned reference valid until the program ends.
const PretrainedTokenizer& englishTokenizer()
{
    static const std::shared_ptr<PretrainedTokenizer> tokenizer = PretrainedTokenizer::fromFolder(englishFolder);
    return *tokenizer;
}

// Turns the outcome of a parse into a string, so accepted and refused files can be compared alike.
// Only TokenizerError is caught; another exception type would escape and fail the test.
std::string refusal(const std::string& json)
{
    try {
        PretrainedTokenizer::fromJson(json);
    } catch (const TokenizerError& error) {
        return error.what();
    }
    return "accepted";
}

} // namespace

TEST(PretrainedTokenizer, encodesEveryReferenceCaseToItsIdsAndDecodesItBack)
{
    const std::vector<EncodingCase> cases = englishCases();
    // An unreadable file would give no cases and a loop that checks nothing, so the count is
    // asserted first.
    ASSERT_EQ(cases.size(), 47u);
    for (const EncodingCase& entry : cases) {
        EXPECT_EQ(englishTokenizer().encode(entry.text), entry.ids) << entry.text;
        EXPECT_EQ(englishTokenizer().decode(entry.ids), entry.text) << entry.text;
    }
}

TEST(PretrainedTokenizer, keepsAddedTokensWholeAndWritesThemBackAsText)
{
    const PretrainedTokenizer& tokenizer = englishTokenizer();
    EXPECT_EQ(tokenizer.vocabularySize(), 51864);
    EXPECT_EQ(tokenizer.tokenId("<|startoftranscript|>"), 50257);
    EXPECT_EQ(tokenizer.tokenText(50413), "<|1.00|>");
    // Ids start at 0, so the vocabulary size is itself the first id past the end.
    EXPECT_EQ(tokenizer.tokenText(51864), std::nullopt);
    EXPECT_EQ(tokenizer.encode("<|startoftranscript|><|notimestamps|>Hello world<|endoftext|>"),
        (std::vector<int> { 50257, 50362, 15496, 995, 50256 }));
    EXPECT_EQ(
        tokenizer.decode({ 50257, 50258, 15496, 995, 50256 }), "<|startoftranscript|><|en|>Hello world<|endoftext|>");
    // A text that only looks like an added token is ordinary text.
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("<|hello|>")), "<|hello|>");
}

TEST(PretrainedTokenizer, decodesBytesThatAreNotUtf8AsReplacementCharacters)
{
    const PretrainedTokenizer& tokenizer = englishTokenizer();
    const std::vector<int> snowman = tokenizer.encode("\xE2\x98\x83"); // three byte tokens or fewer
    ASSERT_FALSE(snowman.empty());
    // Dropping the last token cuts the three-byte character short, and the "a" that follows cannot
    // continue it. The decoder has to replace the broken part and still deliver the "a".
    std::vector<int> cut(snowman.begin(), snowman.end() - 1);
    cut.push_back(*tokenizer.tokenId("a"));
    const std::string decoded = tokenizer.decode(cut);
    // The last four bytes are the three of U+FFFD and the one of "a"; how many replacements come
    // before them is left open.
    EXPECT_EQ(decoded.substr(decoded.size() - 4),
        "\xEF\xBF\xBD"
        "a");
    EXPECT_EQ(tokenizer.decode({ *tokenizer.tokenId("\xC3\xBF") }), "\xEF\xBF\xBD"); // the lone byte 0xFF
}

TEST(PretrainedTokenizer, decidesAddedTokensByTheTableNotByTheirForm)
{
    const std::string json = R"({"model": {"type": "BPE", "vocab": {"<|a|>": 0, "<\u0120b>": 1, "x": 2, "y": 3},
        "merges": []}, "added_tokens": [{"id": 4, "content": "<plain>", "special": false},
        {"id": 5, "content": "[ctl]", "special": true}]})";
    const auto tokenizer = PretrainedTokenizer::fromJson(json);
    EXPECT_EQ(tokenizer->decode({ 0, 1, 4, 5 }), "<|a|>< b><plain>[ctl]");
    // With the flag set, the added token marked special disappears and the one marked not special
    // stays. The lookalikes from the vocabulary are untouched.
    EXPECT_EQ(tokenizer->core().decode({ 0, 1, 4, 5 }, true), "<|a|>< b><plain>");
    // The added token is cut out of the text first, which leaves "x" and "y" to be encoded on
    // their own.
    EXPECT_EQ(tokenizer->encode("x[ctl]y"), (std::vector<int> { 2, 5, 3 }));
}

TEST(PretrainedTokenizer, refusesMalformedAndHostileFilesWithAClearError)
{
    const std::string good = R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b"]}})";
    // The baseline must pass, otherwise the refusals below could come from something other than
    // the defect each row introduces.
    ASSERT_EQ(refusal(good), "accepted");
    // Each row breaks one thing. Merges are counted from 0, so a bad second entry is reported as
    // merge 1. The id 4294967296 is 2^32, which would wrap to 0 if it were narrowed to 32 bits. A
    // merge written as a two-element list is understood as a pair, and is refused here only
    // because "ab" has no id.
    const std::vector<std::pair<std::string, std::string>> cases {
        { good.substr(0, good.size() / 2), "tokenizer.json is not JSON" },
        { "[]", "tokenizer.json is not a JSON object" },
        { R"({"model": 1})", "model is missing" },
        { R"({"model": {"type": "WordPiece", "vocab": {}}})", "model.type is not BPE" },
        { R"({"model": {"vocab": ["a"]}})", "model.vocab is not a {token: id} dictionary" },
        { R"({"model": {"vocab": {"a": "0"}}})", "model.vocab has an id that is not a non-negative integer" },
        { R"({"model": {"vocab": {"a": -1}}})", "model.vocab has an id that is not a non-negative integer" },
        { R"({"model": {"vocab": {"a": 4294967296}}})", "model.vocab has an id that is not a non-negative integer" },
        { R"({"model": {"vocab": {"a": 0}, "merges": {"a": 1}}})", "model.merges is not a list" },
        { R"({"model": {"vocab": {"a": 0}, "merges": ["a"]}})", "merge 0 is not a pair of tokens" },
        { R"({"model": {"vocab": {"a": 0}, "merges": [7]}})", "merge 0 is not a pair of tokens" },
        { R"({"model": {"vocab": {"a": 0, "b": 1, "ab": 2}, "merges": ["a b", "a c"]}})",
            "merge 1 names a token that is not in the vocabulary" },
        { R"({"model": {"vocab": {"a": 0, "b": 1}, "merges": [["a", "b"]]}})",
            "merge 0 names a token that is not in the vocabulary" },
        { R"({"model": {"vocab": {}}, "added_tokens": {}})", "added_tokens is not a list" },
        { R"({"model": {"vocab": {}}, "added_tokens": [{"id": 1, "content": 2}]})",
            "added_tokens holds an entry without an id and a text" },
        { R"({"model": {"vocab": {}}, "added_tokens": [{"id": 1, "content": "x", "special": "yes"}]})",
            "added_tokens.special is not true or false" },
        { R"({"model": {"vocab": {}}, "normalizer": {"type": "NFC"}})", "normalizers are not supported" },
        { R"({"model": {"vocab": {}}, "pre_tokenizer": {"type": "Whitespace"}})",
            "only the ByteLevel pre_tokenizer is supported" },
    };
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the message may continue after the reason.
    for (const auto& [json, reason] : cases)
        EXPECT_EQ(refusal(json).rfind("Invalid tokenizer format: " + reason, 0), 0u) << json << "\n" << refusal(json);
}

TEST(PretrainedTokenizer, refusesAHugeFileBeforeReadingIt)
{
    Tavrin::Testing::TemporaryFolder folder;
    {
        // The enclosing block closes the stream, so the data is flushed before the folder is read.
        std::ofstream file(folder.path() / "tokenizer.json", std::ios::binary);
        file << R"({"model": {"vocab": {"a": 0}, "merges": [)";
        // Each entry takes 6 bytes, so a block is 24576 bytes and the file grows in few writes.
        const std::string merges = [] {
            std::string block;
            for (int i = 0; i < 4096; ++i)
                block += "\"a a\",";
            return block;
        }();
        while (file.tellp() < std::streamoff { 100 } * 1024 * 1024)
            file << merges;
        // The last entry has no trailing comma, which keeps the file well-formed JSON; a refusal
        // cannot then be a syntax error.
        file << "\"a a\"]}}";
    }
    try {
        PretrainedTokenizer::fromFolder(folder.path());
        ADD_FAILURE() << "a 100 MB file was read";
    } catch (const TokenizerError& error) {
        EXPECT_STREQ(error.what(), "Invalid tokenizer format: tokenizer.json is larger than 64 MB");
    }
}

TEST(PretrainedTokenizer, readsAFolderWithOrWithoutItsConfiguration)
{
    Tavrin::Testing::TemporaryFolder folder;
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the next line reads it.
    std::ofstream(folder.path() / "tokenizer.json") << R"({"model": {"vocab": {"a": 0}}})";
    EXPECT_EQ(PretrainedTokenizer::fromFolder(folder.path())->vocabularySize(), 1);
    // A list is valid JSON but not a configuration object. A missing configuration was accepted
    // just above, while a present one of the wrong shape is refused.
    std::ofstream(folder.path() / "tokenizer_config.json") << "[1]";
    EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path()), TokenizerError);
    EXPECT_THROW(PretrainedTokenizer::fromFolder(folder.path() / "missing"), std::runtime_error);
}
