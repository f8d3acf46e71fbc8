// VentriqModelRepositoryTest.cpp - finding and downloading a variant folder and the repository's
// model-support table through a loopback hub, including hostile listings and tables.
#include "Ventriq/Ventriq.h"

#include "Support/LogCapture.h"
#include "Support/LoopbackHub.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"
#include "CorvaneCore/SupportUtilities.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using Tavrin::Testing::LogCapture;
using VentriqFacade = Ventriq::Ventriq;

namespace {

// Serves both as the repository's name on the hub and, in RepositoryRig, as two folder levels
// below "models".
const std::string repositoryRepo = "tavrin/ventriq-models";

// Looks for the text inside a single message, so a test can give only the fixed start of a line
// whose end, such as an error's wording, may vary.
bool loggedLine(const LogCapture& log, const std::string& text)
{
    // Kept in a local so that begin and end come from the same vector.
    const auto messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

using Tavrin::Testing::fileText;

using Tavrin::Testing::regularFilesBelow;

// A table with one row for this device, whose default is `defaultModel`.
std::string supportTable(const std::string& name, const std::string& defaultModel)
{
    // This machine's own identifier makes the row apply wherever the test runs. The names go in
    // without JSON escaping, so they must hold no quote or backslash.
    return R"({"name":")" + name + R"(","version":"1.0","device_support":[{"identifiers":[")"
        + CorvaneCore::hardwareModelIdentifier() + R"("],"models":{"default":")" + defaultModel + R"(","supported":[")"
        + defaultModel + R"(","openai_whisper-base"]}}]})";
}

struct RepositoryRig {
    Tavrin::Testing::LoopbackHub hub;
    Tavrin::Testing::TemporaryFolder root;
    // Built from `root`, as `local` is from `base`. Members are initialised in the order they are
    // declared, so these lines must stay in this order.
    fs::path base = root.path() / "downloads";
    fs::path local = base / "models" / repositoryRepo;

    // Passes the loopback hub's endpoint, so the table is asked of the rig and not of a public
    // server.
    Ventriq::ModelSupportConfig fetch(const std::string& pattern = "config.json")
    {
        return VentriqFacade::fetchModelSupportConfig(repositoryRepo, base, std::nullopt, pattern, hub.endpoint());
    }
    // The first argument, a folder already known, is left empty here, so the answer has to come
    // from the local path, the model name or the device's default.
    std::optional<fs::path> resolve(const std::optional<std::string>& model, bool download = true,
        const std::optional<std::string>& modelFolder = std::nullopt)
    {
        return VentriqFacade::resolveModelFolder(std::nullopt, model, base, repositoryRepo, std::nullopt, modelFolder,
            download, "config.json", hub.endpoint(), false);
    }
};

} // namespace

TEST(VentriqModelRepository, aMissingOrBrokenSupportTableGivesTheBuiltInOne)
{
    const auto& builtIn = Ventriq::fallbackModelSupportConfig();
    {
        RepositoryRig rig;
        // The repository exists but holds no file that fits the pattern, which is a different road
        // from a failed request.
        rig.hub.addFile(repositoryRepo, "README.md", "no table here");
        LogCapture log;
        EXPECT_EQ(rig.fetch().knownModels, builtIn.knownModels);
        EXPECT_TRUE(loggedLine(
            log, "No config files found matching \"config.json\" in " + repositoryRepo + ", using fallback"));
    }
    {
        RepositoryRig rig;
        // Valid JSON of the wrong shape: the download succeeds and reading the table fails, which
        // must still end in the built-in table.
        rig.hub.addFile(repositoryRepo, "config.json", "[1, 2, 3]");
        LogCapture log;
        EXPECT_EQ(rig.fetch().repoName, builtIn.repoName);
        EXPECT_TRUE(loggedLine(log, "Fetch model support config failed with error: "));
    }
    {
        RepositoryRig rig;
        const auto endpoint = rig.hub.endpoint();
        LogCapture log;
        // Nothing listens on port 1 of the loopback address.
        const auto table = VentriqFacade::fetchModelSupportConfig(
            repositoryRepo, rig.base, std::nullopt, "config.json", "http://127.0.0.1:1");
        EXPECT_EQ(table.repoName, builtIn.repoName);
        // A request that failed leaves no partial file behind.
        EXPECT_TRUE(regularFilesBelow(rig.base).empty());
        EXPECT_TRUE(loggedLine(log, "Fetch model support config failed with error: "));
    }
}

TEST(VentriqModelRepository, theFirstOfSeveralMatchingTablesIsReadAndTheChoiceLogged)
{
    RepositoryRig rig;
    rig.hub.addFile(repositoryRepo, "config-a.json", supportTable("table-a", "openai_whisper-tiny"));
    rig.hub.addFile(repositoryRepo, "config-b.json", supportTable("table-b", "openai_whisper-small"));
    LogCapture log;
    const auto table = rig.fetch("config-*.json");
    // The first name of the logged list wins, and the device's default below must come from that
    // same table.
    EXPECT_EQ(table.repoName, "table-a");
    EXPECT_EQ(table.modelSupport(CorvaneCore::hardwareModelIdentifier()).defaultModel, "openai_whisper-tiny");
    EXPECT_TRUE(loggedLine(log,
        "Multiple config files found (2): [\"config-a.json\", \"config-b.json\"]. Using first matching file: "
        "config-a.json"));
    // The table that was not chosen is not even requested.
    EXPECT_EQ(rig.hub.hits(Tavrin::Testing::LoopbackHub::filePath(repositoryRepo, "config-b.json")), 0);
}

TEST(VentriqModelRepository, theNarrowerSearchPicksTheOneOpenaiFolderAmongSeveral)
{
    RepositoryRig rig;
    for (const std::string folder : { "openai_whisper-tiny", "distil_whisper-tiny", "other_whisper-tiny" })
        rig.hub.addFile(repositoryRepo, folder + "/weights.bin", folder + " weights");
    LogCapture log;
    const auto folder = VentriqFacade::downloadModel(
        "whisper-tiny", rig.base, false, repositoryRepo, std::nullopt, rig.hub.endpoint());
    EXPECT_EQ(folder, rig.local / "openai_whisper-tiny");
    EXPECT_EQ(fileText(folder / "weights.bin"), "openai_whisper-tiny weights");
    // One file on disk: the wide match downloaded nothing from the other two folders.
    EXPECT_EQ(regularFilesBelow(rig.base).size(), 1u);
    EXPECT_TRUE(loggedLine(log, "Multiple models found matching \"*whisper-tiny/*\""));
}

// Neither the wide nor the narrower pattern fits the only folder, openai_whisper-base. The error
// wraps the search's own message, so it names the last pattern tried.
TEST(VentriqModelRepository, aFailedSearchIsReportedAsModelNotFoundWithTheNarrowerPattern)
{
    RepositoryRig rig;
    rig.hub.addFile(repositoryRepo, "openai_whisper-base/weights.bin", "w");
    try {
        rig.resolve("whisper-large");
        FAIL() << "the search found a folder";
    } catch (const Ventriq::WhisperError& error) {
        EXPECT_EQ(error.kind(), Ventriq::WhisperError::Kind::modelsUnavailable);
        EXPECT_EQ(std::string(error.what()),
            "Model not found. Please check the model or repo name and try again.\nError: No models found matching "
            "\"*openai*whisper-large/*\" in "
                + repositoryRepo);
    }
    EXPECT_TRUE(regularFilesBelow(rig.base).empty());
}

// Each refusal has to come before any weights are requested, whether the bad name is the caller's,
// the table's or the listing's.
TEST(VentriqModelRepository, hostileNamesAndListingsWriteNothing)
{
    struct Case {
        const char* what;
        // When absent, the name is taken from the table's default for this device.
        std::optional<std::string> model;
        std::optional<std::string> table; // config.json of the repository
        std::optional<std::string> listing; // replaces the repository listing
    };
    const std::vector<Case> cases {
        { "a variant name that climbs out of the folder", "../../outside", std::nullopt, std::nullopt },
        { "a variant name that is a glob", "*", std::nullopt, std::nullopt },
        { "a support table whose default climbs out", std::nullopt, supportTable("hostile", "../../outside"),
            std::nullopt },
        { "a listing entry that climbs out", "openai_whisper-tiny", std::nullopt,
            R"([{"type":"file","path":"../../openai_whisper-tiny/x","size":1}])" },
        { "a listing folder with an unexpected name", "whisper-tiny", std::nullopt,
            R"([{"type":"file","path":"open ai;whisper-tiny/x","size":1}])" },
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.what);
        RepositoryRig rig;
        // A genuine variant is on offer in each case, so a glob such as "*" has something to match
        // and a name wrongly accepted would show as a download.
        rig.hub.addFile(repositoryRepo, "openai_whisper-tiny/weights.bin", "weights");
        if (scenario.table)
            rig.hub.addFile(repositoryRepo, "config.json", *scenario.table);
        if (scenario.listing)
            rig.hub.setReply(Tavrin::Testing::LoopbackHub::listingPath(repositoryRepo), { 200, *scenario.listing, {} });
        EXPECT_THROW(rig.resolve(scenario.model), Ventriq::WhisperError);
        // The walk starts at the root, above the download folder, so a file that landed beside
        // that folder would be seen too. config.json is allowed because the table has to be
        // downloaded before its default can be judged.
        for (const auto& file : regularFilesBelow(rig.root.path()))
            EXPECT_EQ(fs::path(file).filename(), "config.json") << file;
        EXPECT_EQ(
            rig.hub.hits(Tavrin::Testing::LoopbackHub::filePath(repositoryRepo, "openai_whisper-tiny/weights.bin")), 0);
    }
}

TEST(VentriqModelRepository, aPartlyDownloadedFolderIsCompletedFromTheListing)
{
    RepositoryRig rig;
    rig.hub.addFile(repositoryRepo, "openai_whisper-tiny/a.bin", "first file");
    rig.hub.addFile(repositoryRepo, "openai_whisper-tiny/b.bin", "second file");
    // An earlier download stopped after a truncated first file and before the second.
    fs::create_directories(rig.local / "openai_whisper-tiny");
    // Five of the ten characters of "first file". The folder's existence must not count as a
    // finished download, and the short file must be replaced, not kept or added to.
    std::ofstream(rig.local / "openai_whisper-tiny" / "a.bin") << "first";
    const auto folder = rig.resolve("openai_whisper-tiny");
    ASSERT_TRUE(folder);
    EXPECT_EQ(fileText(*folder / "a.bin"), "first file");
    EXPECT_EQ(fileText(*folder / "b.bin"), "second file");
}

TEST(VentriqModelRepository, theModelFolderComesFromTheLocalPathTheSwitchOrTheDevicesDefault)
{
    {
        RepositoryRig rig;
        // The local path wins although a model name is given and downloading is on. The folder
        // does not exist, so the path is handed back as it was given.
        const auto folder = rig.resolve("openai_whisper-tiny", true, (rig.root.path() / "local").string());
        EXPECT_EQ(folder, rig.root.path() / "local");
        EXPECT_EQ(rig.hub.hits(Tavrin::Testing::LoopbackHub::listingPath(repositoryRepo)), 0);
    }
    {
        RepositoryRig rig;
        const fs::path earlier = rig.root.path() / "earlier";
        // With downloading off, the folder passed in comes back unchanged and the model name is
        // not looked up on the hub.
        EXPECT_EQ(VentriqFacade::resolveModelFolder(earlier, "openai_whisper-tiny", rig.base, repositoryRepo,
                      std::nullopt, std::nullopt, false, "config.json", rig.hub.endpoint(), false),
            earlier);
        EXPECT_EQ(rig.hub.hits(Tavrin::Testing::LoopbackHub::listingPath(repositoryRepo)), 0);
    }
    {
        RepositoryRig rig;
        rig.hub.addFile(repositoryRepo, "config.json", supportTable("custom", "openai_whisper-tiny"));
        rig.hub.addFile(repositoryRepo, "openai_whisper-tiny/weights.bin", "tiny");
        rig.hub.addFile(repositoryRepo, "openai_whisper-base/weights.bin", "base");
        // With no model and no path, the table is fetched first and its default for this device
        // names the folder. The other supported model is not downloaded.
        EXPECT_EQ(rig.resolve(std::nullopt), rig.local / "openai_whisper-tiny");
        EXPECT_FALSE(fs::exists(rig.local / "openai_whisper-base"));
    }
}

TEST(VentriqModelRepository, availableModelsAreTheDevicesSupportedOnesMatchingAnyPatternBySize)
{
    RepositoryRig rig;
    rig.hub.addFile(repositoryRepo, "config.json",
        R"({"name":"custom","version":"1.0","device_support":[{"identifiers":[")"
            + CorvaneCore::hardwareModelIdentifier()
            + R"("],"models":{"default":"openai_whisper-base","supported":["openai_whisper-small","openai_whisper-base",)"
            + R"("openai_whisper-tiny","distil-whisper_distil-large-v3"]}}]})");
    // The patterns overlap: "*tiny*" and "*tiny" both fit the tiny model, yet it may appear only
    // once. The distil name contains "whisper_" and not "whisper-", so only "*distil*" lets it in.
    const auto models = VentriqFacade::fetchAvailableModels(repositoryRepo,
        { "*tiny*", "*whisper-*", "*distil*", "*tiny" }, rig.base, std::nullopt, "config.json", rig.hub.endpoint());
    // Ordered by model size, which is neither the order of the table (small, base, tiny, distil)
    // nor that of the patterns.
    EXPECT_EQ(models,
        (std::vector<std::string> {
            "openai_whisper-tiny", "openai_whisper-base", "openai_whisper-small", "distil-whisper_distil-large-v3" }));
}
