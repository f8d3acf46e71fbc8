// ModelDownloaderTest.cpp - finding, caching and downloading models through a loopback hub: the pattern
// cases, hostile listings and download records, an interrupted download, and offline lookups.
#include "CorvaneCore/ModelDownloader.h"

#include "Support/LogCapture.h"
#include "Platform/Hub/HubError.h"
#include "Support/LoopbackHub.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"
#include "CorvaneCore/CompletedDownloads.h"
#include "CorvaneCore/ModelDownloaderError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using CorvaneCore::ModelDownloader;
using CorvaneCore::ModelDownloaderError;
using CorvaneCore::ModelInfo;
using CorvaneCore::ModelState;
using Tavrin::Testing::LogCapture;

namespace {

const std::string downloaderRepo = "tavrin/test-models";
const std::string modelJson = R"({"formatVersion":1})";
// Long enough to be cut short in a visible way: the interrupted download below delivers 1000 of
// these 3000 bytes.
const std::string modelWeights(3000, 'w');

using Tavrin::Testing::fileText;

using Tavrin::Testing::regularFilesBelow;

// Compares whole lines, so a message with extra text before or after does not count.
bool hasLine(const LogCapture& log, const std::string& text)
{
    const auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& line) { return line == text; });
}

// Builds the repository path of a file, for example family/v1/small/Model.mlmodelc/model.json. The
// same relative path is used below the local folder.
std::string modelFile(const std::string& variant, const std::string& file)
{
    return "family/v1/" + variant + "/Model.mlmodelc/" + file;
}

// A loopback hub with two variants and an unrelated README, plus an empty cache folder. Member
// order matters: base is built from root and local from base, so root has to be declared first.
struct DownloaderRig {
    Tavrin::Testing::LoopbackHub hub;
    Tavrin::Testing::TemporaryFolder root;
    fs::path base = root.path() / "hub";
    fs::path local = base / "models" / downloaderRepo;
    ModelInfo info { "v1", "small", "family", Platform::ModelRuntime::MLComputeUnits::all };

    DownloaderRig()
    {
        for (const std::string variant : { "small", "large" }) {
            hub.addFile(downloaderRepo, modelFile(variant, "model.json"), modelJson);
            hub.addFile(downloaderRepo, modelFile(variant, "model.safetensors"), modelWeights);
        }
        hub.addFile(downloaderRepo, "README.md", "models for tests");
    }

    // Each call makes a new downloader over the same folders, so whatever a later call finds comes
    // from disk and not from an object's memory. Passing an endpoint replaces the loopback hub,
    // and passing a revision replaces main.
    ModelDownloader downloader(std::optional<std::string> endpoint = std::nullopt, std::string revision = "main") const
    {
        return ModelDownloader({ .downloadBase = base,
            .modelRepo = downloaderRepo,
            .modelToken = std::nullopt,
            .modelFolder = std::nullopt,
            .useBackgroundSession = false,
            .endpoint = endpoint.value_or(hub.endpoint()),
            .revision = std::move(revision) });
    }

    // Counts requests for the repository listing. Tests compare this number to show that an answer
    // came without asking the hub.
    int listings() const { return hub.hits(Tavrin::Testing::LoopbackHub::listingPath(downloaderRepo)); }
    int fetches(const std::string& variant, const std::string& file) const
    {
        return hub.hits(Tavrin::Testing::LoopbackHub::filePath(downloaderRepo, modelFile(variant, file)));
    }
};

} // namespace

TEST(ModelDownloader, aMissingModelIsDownloadedOnceAndThenFoundInTheCacheWithoutAnyRequest)
{
    DownloaderRig rig;
    std::vector<ModelState> states;
    // Records the states in order, so both their sequence and their number can be compared.
    auto tell = [&states](ModelState state) { states.push_back(state); };

    const auto model = rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, true, tell);
    EXPECT_EQ(model, rig.local / "family/v1/small/Model.mlmodelc");
    EXPECT_EQ(fileText(model / "model.safetensors"), modelWeights);
    EXPECT_EQ(states, (std::vector<ModelState> { ModelState::downloading, ModelState::downloaded }));
    // Only the variant asked for.
    EXPECT_EQ(rig.fetches("large", "model.safetensors"), 0);
    EXPECT_FALSE(fs::exists(rig.local / "README.md"));

    // Taken after the first download, so the later comparisons show that the cached lookups added
    // no listing request.
    const int listings = rig.listings();
    states.clear();
    LogCapture log;
    // Offline and with download off, a new downloader finds the complete folder without asking the hub.
    const auto again = rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, false, tell);
    EXPECT_EQ(again, model);
    // A cache hit reports downloaded alone, without a downloading state before it.
    EXPECT_EQ(states, (std::vector<ModelState> { ModelState::downloaded }));
    EXPECT_EQ(rig.listings(), listings);
    EXPECT_EQ(rig.fetches("small", "model.safetensors"), 1);
    EXPECT_TRUE(hasLine(log, "[ModelDownloader] Found existing Model in cache"));
    // The pattern-based lookup is checked against the same cache and answers with the repository's
    // local root, not with the model folder inside it.
    EXPECT_EQ(rig.downloader().downloadModels({ "family/v1/small/*" }, std::nullopt, false, {}), rig.local);
    EXPECT_TRUE(hasLine(log, "[ModelDownloader] All models found in local cache at " + rig.local.string()));
    EXPECT_EQ(rig.listings(), listings);
}

TEST(ModelDownloader, aModelFolderIsSearchedFirstAndAskedNothingOfTheHub)
{
    DownloaderRig rig;
    const fs::path folder = rig.root.path() / "given";
    // The model folder is created empty. A given folder is accepted because the directory exists,
    // unlike the cache, where a folder with missing files is refused.
    fs::create_directories(folder / "family/v1/small/Model.mlmodelc");
    int calls = 0;
    LogCapture log;
    const auto model = rig.downloader().resolveModel(
        "Model", rig.info, folder, std::nullopt, true, [&calls](ModelState) { ++calls; });
    EXPECT_EQ(model, folder / "family/v1/small/Model.mlmodelc");
    // Finding the model in the given folder reports no state at all, even though download is
    // allowed here.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.listings(), 0);
    EXPECT_TRUE(hasLine(log, "[ModelDownloader] Found Model in model folder"));
}

TEST(ModelDownloader, anInterruptedDownloadIsNotTakenForACachedOneAndIsFetchedAgain)
{
    DownloaderRig rig;
    // The hub cuts the weights short: the manifest arrives, the weights do not.
    const std::string weights
        = Tavrin::Testing::LoopbackHub::filePath(downloaderRepo, modelFile("small", "model.safetensors"));
    // The listing still announces the full file, so the 1000 bytes received do not match and the
    // fetch fails with a HubError, which resolveModel passes on.
    rig.hub.setReply(weights, { 200, modelWeights.substr(0, 1000), {} });
    EXPECT_THROW(rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, true, {}),
        Platform::Hub::HubError);
    // An ASSERT, because the rest depends on this half-finished state: the manifest is on disk,
    // while the short weights were not left under their final name.
    ASSERT_TRUE(fs::exists(rig.local / modelFile("small", "model.json")));
    EXPECT_FALSE(fs::exists(rig.local / modelFile("small", "model.safetensors")));

    // The folder is not empty, yet it is not cached.
    try {
        // With download off the lookup has to judge the cache alone, so the leftover manifest must
        // not be enough. The next block asks the same of downloadModels, which words its refusal
        // differently.
        rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, false, {});
        FAIL() << "a half-downloaded model was found";
    } catch (const ModelDownloaderError& error) {
        EXPECT_EQ(std::string(error.what()), "No model found for Model (download disabled)");
    }
    try {
        rig.downloader().downloadModels({ "family/v1/small/*" }, std::nullopt, false, {});
        FAIL() << "a half-downloaded folder counted as cached";
    } catch (const ModelDownloaderError& error) {
        EXPECT_EQ(std::string(error.what()),
            "No local models found for repo '" + downloaderRepo + "' and download is disabled.");
    }

    // Restores the full weights so that the retry can complete what the first attempt left.
    rig.hub.setReply(weights, { 200, modelWeights, {} });
    const auto model = rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, true, {});
    EXPECT_EQ(fileText(model / "model.safetensors"), modelWeights);
    // The complete manifest was kept, not fetched again.
    EXPECT_EQ(rig.fetches("small", "model.json"), 1);
}

TEST(ModelDownloader, hostileListingsWriteNothing)
{
    // Each entry but the last is an array with one bad item. The last is valid JSON of the wrong
    // shape, an object where an array is expected.
    const std::vector<std::pair<const char*, std::string>> listings {
        { "a path that climbs out", R"([{"type":"file","path":"family/v1/small/../../../../escape","size":1}])" },
        { "an absolute path", R"([{"type":"file","path":"/tmp/family/v1/small/x","size":1}])" },
        { "a percent-encoded climb", R"([{"type":"file","path":"family/v1/small/%2e%2e/%2e%2e/x","size":1}])" },
        { "a control character", "[{\"type\":\"file\",\"path\":\"family/v1/small/a\\u0007b\",\"size\":1}]" },
        { "a negative size", R"([{"type":"file","path":"family/v1/small/Model.mlmodelc/x","size":-5}])" },
        { "not a listing", R"({"error":"teapot"})" },
    };
    for (const auto& [what, listing] : listings) {
        SCOPED_TRACE(what);
        DownloaderRig rig;
        // A well-formed entry is put ahead of the bad one. It shows that the whole listing is
        // refused before any file is fetched, rather than the good entries being saved until the
        // bad one is reached. Its size, 19, is the length of modelJson.
        const auto safe = R"({"type":"file","path":")" + modelFile("small", "model.json") + R"(","size":19},)";
        rig.hub.setReply(Tavrin::Testing::LoopbackHub::listingPath(downloaderRepo),
            { 200, listing.front() == '[' ? "[" + safe + listing.substr(1) : listing, {} });
        EXPECT_THROW(rig.downloader().resolveModel("Model", rig.info, std::nullopt, std::nullopt, true, {}),
            Platform::Hub::HubError);
        EXPECT_TRUE(regularFilesBelow(rig.root.path()).empty());
        // The count of zero shows that the good entry was not even requested, which an empty disk
        // alone would not prove.
        EXPECT_EQ(rig.fetches("small", "model.json"), 0);
    }
}

TEST(ModelDownloader, aDownloadRecordThatDisagreesWithTheDiskIsNotTrusted)
{
    // The first record names a file that does exist, but claims 99 bytes where the disk holds 19.
    // The last is cut off in the middle of its JSON.
    const std::vector<std::pair<const char*, std::string>> records {
        { "a recorded size that differs",
            R"({"patterns":{"family/v1/small/*":[{"path":")" + modelFile("small", "model.json")
                + R"(","size":99}]}})" },
        { "a recorded path that climbs out",
            R"({"patterns":{"family/v1/small/*":[{"path":"../../../outside","size":1}]}})" },
        { "a broken record", R"({"patterns":[)" },
    };
    for (const auto& [what, record] : records) {
        SCOPED_TRACE(what);
        DownloaderRig rig;
        fs::create_directories(rig.local / "family/v1/small/Model.mlmodelc");
        std::ofstream(rig.local / modelFile("small", "model.json")) << modelJson;
        std::ofstream(rig.root.path() / "outside") << "x";
        // The record's location is asked of CompletedDownloads instead of being spelled out here.
        // Its parent folder is then created because ofstream does not create folders.
        const CorvaneCore::CompletedDownloads completed(rig.base, rig.local);
        fs::create_directories(completed.recordFile().parent_path());
        // The stream is a temporary, so it is closed at the end of the statement and the record is
        // on disk before the downloader reads it.
        std::ofstream(completed.recordFile()) << record;

        EXPECT_THROW(
            rig.downloader().downloadModels({ "family/v1/small/*" }, std::nullopt, false, {}), ModelDownloaderError);
        // The last argument has the opposite sense to the one above: true here means stay offline,
        // while false for downloadModels means do not download. Both calls must refuse without a
        // listing request.
        EXPECT_THROW(rig.downloader().downloadModel(rig.info, std::nullopt, true), ModelDownloaderError);
        EXPECT_EQ(rig.listings(), 0);
    }
}

TEST(ModelDownloader, patternsAreCachedOnlyWithAFixedLeadingFolderAndAllAreFetchedWhenOneIsNot)
{
    DownloaderRig rig;
    LogCapture log;
    // No pattern: nothing to fetch, nothing asked.
    EXPECT_EQ(rig.downloader().downloadModels({}, std::nullopt, false, {}), rig.local);
    EXPECT_TRUE(hasLine(log, "[ModelDownloader] All models found in local cache at " + rig.local.string()));

    std::vector<Platform::Hub::HubProgress> reports;
    auto progress = [&reports](const Platform::Hub::HubProgress& report) { reports.push_back(report); };
    rig.downloader().downloadModels({ "family/v1/small/*" }, std::nullopt, true, progress);
    ASSERT_FALSE(reports.empty());
    // The last report must show completed equal to total, so a progress display ends at its full
    // value.
    EXPECT_EQ(reports.back().completedBytes, reports.back().totalBytes);

    // The second pattern is not cached, so both are fetched (the first one's files are already there).
    const auto folder
        = rig.downloader().downloadModels({ "family/v1/small/*", "family/v1/large/*" }, std::nullopt, true, {});
    EXPECT_TRUE(hasLine(log, "[ModelDownloader] Downloading 2 model(s) from " + downloaderRepo + "..."));
    EXPECT_EQ(fileText(folder / modelFile("large", "model.safetensors")), modelWeights);
    // Still one fetch from the first download: asking for both patterns again does not transfer
    // files that are already present.
    EXPECT_EQ(rig.fetches("small", "model.safetensors"), 1);

    // A pattern that starts with "*" never counts as cached, even with everything on disk.
    const int listings = rig.listings();
    EXPECT_THROW(rig.downloader().downloadModels({ "*/v1/small/*" }, std::nullopt, false, {}), ModelDownloaderError);
    rig.downloader().downloadModels({ "*/v1/small/*" }, std::nullopt, true, {});
    // Just one more listing for the two calls: the refused one asks nothing, and the allowed one
    // has to ask the hub although the files are present.
    EXPECT_EQ(rig.listings(), listings + 1);
}

TEST(ModelDownloader, listingAndOfflineSearchAnswerWhatTheHubOrTheCacheHolds)
{
    DownloaderRig rig;
    // The last * also matches across slashes, since it takes in Model.mlmodelc/model.json. The
    // result names files of the large variant alone.
    EXPECT_EQ(rig.downloader().listModelFiles({ "family/*/large/*" }, std::nullopt),
        (std::vector<std::string> { modelFile("large", "model.json"), modelFile("large", "model.safetensors") }));
    // A pattern without matches gives an empty list, not an error.
    EXPECT_TRUE(rig.downloader().listModelFiles({ "nothing/*" }, std::nullopt).empty());

    try {
        rig.downloader().downloadModel(rig.info, std::nullopt, true);
        FAIL() << "an empty cache answered";
    } catch (const ModelDownloaderError& error) {
        EXPECT_EQ(std::string(error.what()), "No models found matching \"family/v1/small/*\" in " + downloaderRepo);
    }
    // The two listings are those of the listModelFiles calls above, so the offline lookup added
    // none.
    EXPECT_EQ(rig.listings(), 2);

    // This download fills the cache for the small variant, which the unreachable downloader below
    // relies on.
    EXPECT_EQ(rig.downloader().downloadModel(rig.info, std::nullopt, std::nullopt), rig.local);
    // With the hub out of reach, a complete download still answers; a missing one does not.
    const auto unreachable = rig.downloader("http://127.0.0.1:1");
    // Offline mode is not requested here, so the answer has to come from the completed download
    // despite the dead endpoint.
    EXPECT_EQ(unreachable.downloadModel(rig.info, std::nullopt, false), rig.local);
    ModelInfo large = rig.info;
    large.variant = "large";
    // The large variant was listed but not downloaded, so there is nothing to fall back on. The
    // kind of exception is left open.
    EXPECT_ANY_THROW(unreachable.downloadModel(large, std::nullopt, false));
}

TEST(ModelDownloader, aRevisionTheHubClientCannotReadIsRefusedBeforeAnyRequest)
{
    DownloaderRig rig;
    try {
        // The default endpoint is kept, so the hub is reachable and the zero listings below show
        // that the revision was refused before any request was sent.
        rig.downloader(std::nullopt, "v2.0").downloadModel(rig.info, std::nullopt, std::nullopt);
        FAIL() << "another revision was fetched as main";
    } catch (const ModelDownloaderError& error) {
        EXPECT_EQ(std::string(error.what()),
            "Revision \"v2.0\" of " + downloaderRepo + " cannot be fetched; only \"main\" can");
    }
    EXPECT_EQ(rig.listings(), 0);
}
