// TokenizerLoadingTest.cpp - variant detection, the tokenizer's search order, and the download through a
// loopback hub.
#include "Ventriq/Tokenizer/TokenizerLoading.h"

#include "Support/LogCapture.h"
#include "Platform/Http/UrlError.h"
#include "Support/LoopbackHub.h"
#include "Support/TemporaryFolder.h"
#include "Support/WhisperVocabularyFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using Tavrin::Testing::LogCapture;
using Tavrin::Testing::WhisperLayout;
using Ventriq::ModelVariant;

namespace {

// This tokenizer has 51864 entries, while the generated ones used below have 51865 or 51866, so
// the vocabulary size tells which copy was loaded.
const fs::path englishFolder = fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/whisper/tokenizer-en";

// Copies tokenizer.json alone and creates missing parent folders first. The copy throws if the
// target already has the file, so use it once per folder.
void copyEnglishTokenizer(const fs::path& folder)
{
    fs::create_directories(folder);
    fs::copy_file(englishFolder / "tokenizer.json", folder / "tokenizer.json");
}

// Builds the log line expected for one searched folder. The tests compare whole message lists, so
// it has to match the loader's wording exactly.
std::string checking(const fs::path& folder, bool found)
{
    return "Checking for local tokenizer at " + (folder / "tokenizer.json").string() + " - "
        + (found ? "found" : "not found");
}

// The folders the engine facade searches: tokenizer hub location, tokenizer folder, model folder and the
// model folder's hub location.
struct SearchFolders {
    // Has to stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed after them.
    Tavrin::Testing::TemporaryFolder root;
    fs::path tokenizerFolder = root.path() / "tokenizers";
    fs::path hubLocation = tokenizerFolder / "models/openai/whisper-tiny";
    fs::path modelFolder = root.path() / "model";
    fs::path modelHubLocation = modelFolder / "models/openai/whisper-tiny";
    // The order counts, because the loader searches these after the tokenizer's hub location and
    // the tokenizer folder.
    std::vector<fs::path> extras() const { return { modelFolder, modelHubLocation }; }
};

} // namespace

TEST(TokenizerLoading, detectsTheVariantFromVocabularySizeAndEncoderWidth)
{
    // The vocabulary size picks the family first: 51864 is English-only, 51865 multilingual and
    // 51866 is largev3 at either width tried. Within the first two the width picks the size, and a
    // width that doesn't fit gives that family's base model, as 999 does for 51865 and 1280 for
    // 51864.
    const std::vector<std::tuple<std::int64_t, std::int64_t, ModelVariant>> cases { { 51865, 384, ModelVariant::tiny },
        { 51865, 512, ModelVariant::base }, { 51865, 768, ModelVariant::small }, { 51865, 1024, ModelVariant::medium },
        { 51865, 1280, ModelVariant::largev2 }, { 51865, 999, ModelVariant::base },
        { 51864, 384, ModelVariant::tinyEn }, { 51864, 512, ModelVariant::baseEn },
        { 51864, 768, ModelVariant::smallEn }, { 51864, 1024, ModelVariant::mediumEn },
        { 51864, 1280, ModelVariant::baseEn }, { 51866, 384, ModelVariant::largev3 },
        { 51866, 1280, ModelVariant::largev3 } };
    LogCapture log;
    for (const auto& [vocabulary, width, variant] : cases)
        EXPECT_EQ(Ventriq::detectModelVariant(vocabulary, width), variant) << vocabulary << " " << width;
    // Falling back because of an odd width is silent; the unknown vocabulary size below is what
    // gets logged.
    EXPECT_TRUE(log.messages().empty());

    EXPECT_EQ(Ventriq::detectModelVariant(50000, 384), ModelVariant::base);
    EXPECT_EQ(
        log.messages(), std::vector<std::string> { "Unrecognized vocabulary size: 50000, defaulting to base variant" });

    EXPECT_EQ(Ventriq::tokenizerRepository(ModelVariant::tinyEn), "openai/whisper-tiny.en");
    EXPECT_EQ(Ventriq::tokenizerRepository(ModelVariant::largev3), "openai/whisper-large-v3");
}

TEST(TokenizerLoading, theTokenizerHubLocationWinsOverTheModelFolder)
{
    SearchFolders folders;
    copyEnglishTokenizer(folders.hubLocation);
    Tavrin::Testing::writeWhisperTokenizer(folders.modelFolder, WhisperLayout::multilingual);
    LogCapture log;
    // The variant asked for is multilingual, yet the English-only file is accepted: the variant
    // chooses where to look, and the content isn't compared with it here.
    const auto tokenizer = Ventriq::loadTokenizer(ModelVariant::tiny, folders.tokenizerFolder, folders.extras(), false);
    EXPECT_EQ(tokenizer->vocabularySize(), 51864) << "the English-only file from the hub location";
    // There is one checking line because the search ends at the first folder that has the file.
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { checking(folders.hubLocation, true),
            "Found local tokenizer at " + folders.hubLocation.string(),
            "Loading tokenizer from " + folders.hubLocation.string() }));
}

TEST(TokenizerLoading, searchesEachFolderInOrderAndSkipsThoseWithoutATokenizer)
{
    SearchFolders folders;
    fs::create_directories(folders.hubLocation); // a folder without tokenizer.json
    // The only tokenizer sits in the last of the four places, so the log has to show all of them
    // in order.
    Tavrin::Testing::writeWhisperTokenizer(folders.modelHubLocation, WhisperLayout::v3);
    LogCapture log;
    const auto tokenizer = Ventriq::loadTokenizer(ModelVariant::tiny, folders.tokenizerFolder, folders.extras(), false);
    EXPECT_EQ(tokenizer->vocabularySize(), 51866);
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> { checking(folders.hubLocation, false), checking(folders.tokenizerFolder, false),
            checking(folders.modelFolder, false), checking(folders.modelHubLocation, true),
            "Found local tokenizer at " + folders.modelHubLocation.string(),
            "Loading tokenizer from " + folders.modelHubLocation.string() }));
}

TEST(TokenizerLoading, downloadsWhenNoUsableTokenizerIsOnDisk)
{
    Tavrin::Testing::LoopbackHub hub;
    hub.addFile(
        "openai/whisper-tiny", "tokenizer.json", Tavrin::Testing::whisperTokenizerJson(WhisperLayout::multilingual));
    hub.addFile("openai/whisper-tiny", "tokenizer_config.json", R"({"model_max_length": 448})");

    SearchFolders folders;
    // A broken copy in the model folder is passed over for the download.
    fs::create_directories(folders.modelFolder);
    // The last closing brace is missing, so the file is there for the search but can't be parsed
    // when it is loaded.
    std::ofstream(folders.modelFolder / "tokenizer.json") << R"({"model": {"vocab": {"a": "0"}})";
    LogCapture log;
    const auto tokenizer
        = Ventriq::loadTokenizer(ModelVariant::tiny, folders.tokenizerFolder, folders.extras(), false, hub.endpoint());
    EXPECT_EQ(tokenizer->vocabularySize(), 51865);
    EXPECT_EQ(tokenizer->specialTokens().timeTokenBegin, 50364);
    // The download is stored in the folder that is searched first, which is what makes the next
    // load local.
    EXPECT_TRUE(fs::exists(folders.hubLocation / "tokenizer.json"));
    const std::vector<std::string> messages = log.messages();
    ASSERT_EQ(messages.size(), 6u);
    // The model folder is the third place searched, hence index 2. Its file counts as found,
    // because the search looks for the file without parsing it.
    EXPECT_EQ(messages[2], checking(folders.modelFolder, true));
    // A match at position 0 makes this a prefix test, leaving the parser's own wording after the
    // prefix open.
    EXPECT_EQ(messages[4].rfind("Error loading local tokenizer: Invalid tokenizer format: ", 0), 0u) << messages[4];
    EXPECT_EQ(messages[5], "Downloading tokenizer from Hub at file://" + folders.hubLocation.string());

    // The next load finds the downloaded copy first.
    log.clear();
    Ventriq::loadTokenizer(ModelVariant::tiny, folders.tokenizerFolder, folders.extras(), false, hub.endpoint());
    EXPECT_EQ(log.messages().front(), checking(folders.hubLocation, true));
}

TEST(TokenizerLoading, withoutNetworkOrLocalCopyTheHubClientsErrorReachesTheCaller)
{
    SearchFolders folders;
    std::string endpoint;
    {
        // The hub is destroyed at the end of this block while its address lives on in the string,
        // which gives an endpoint that no longer answers.
        Tavrin::Testing::LoopbackHub stopped;
        endpoint = stopped.endpoint();
    }
    EXPECT_THROW(Ventriq::loadTokenizer(ModelVariant::base, folders.tokenizerFolder, {}, false, endpoint),
        Platform::Http::UrlError);

    Tavrin::Testing::LoopbackHub hub; // up, but without the repository
    // For a hub that answers but lacks the repository, the test demands some exception without
    // fixing its type.
    EXPECT_ANY_THROW(Ventriq::loadTokenizer(ModelVariant::base, folders.tokenizerFolder, {}, false, hub.endpoint()));
}

TEST(TokenizerLoading, withoutFoldersOnlyTheDefaultHubLocationIsSearched)
{
    Tavrin::Testing::TemporaryFolder data;
    const char* previous = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the pointer serves only as a flag, telling a variable that was unset from one that was set
    // but empty.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // With no tokenizer folder given, the hub location is found below the XDG data folder, so the
    // test points that variable at a temporary folder to stay clear of the user's own files.
    const fs::path hubLocation = data.path() / "Tavrin/models/openai/whisper-base.en";
    copyEnglishTokenizer(hubLocation);
    LogCapture log;
    const auto tokenizer = Ventriq::loadTokenizer(ModelVariant::baseEn, std::nullopt, false);
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(tokenizer->vocabularySize(), 51864);
    EXPECT_EQ(log.messages().front(), checking(hubLocation, true));
}
