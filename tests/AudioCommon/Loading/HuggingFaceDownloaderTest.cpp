#include "AudioCommon/Loading/HuggingFaceDownloader.h"

#include "AudioCommon/Loading/DownloadError.h"
#include "Platform/Foundation/Logger.h"
#include "Support/LoopbackHub.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

using namespace AudioCommon;
using Platform::Foundation::Logger;
using Platform::Foundation::LogLevel;
using Platform::Foundation::LogRecord;
using Tavrin::Testing::LoopbackHub;
namespace fs = std::filesystem;

namespace {

using TempDir = Tavrin::Testing::TemporaryFolder;

// Sets or clears environment variables for one test and restores them afterwards.
class Environment {
public:
    void set(const char* name, std::optional<std::string> value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        for (const auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

void touch(const fs::path& path, const std::string& content = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

using Tavrin::Testing::regularFilesBelow;

DownloadError::Kind failureOf(const std::function<void()>& call, std::string* text = nullptr)
{
    try {
        call();
    } catch (const DownloadError& error) {
        if (text)
            *text = error.what();
        return error.kind();
    }
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::Kind::failedToDownload;
}

} // namespace

TEST(HuggingFaceDownloader, cacheRootFollowsTheEnvironmentRules)
{
    struct Case {
        std::optional<std::string> cacheDir;
        std::optional<std::string> asrCacheDir;
        std::string expected;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, "/xdg/halvo-speech" },
        { "/first", "/second", "/first/halvo-speech" },
        { "  \t", "/second", "/second/halvo-speech" },
        { "\n\r", std::nullopt, "/xdg/halvo-speech" },
        { "", "", "/xdg/halvo-speech" },
        { "\xC2\xA0\xE2\x80\x83", "/second", "/second/halvo-speech" },
        { "/with blank ", std::nullopt, "/with blank /halvo-speech" },
        { std::nullopt, " /padded", " /padded/halvo-speech" },
    };
    for (const auto& c : cases) {
        Environment environment;
        environment.set("XDG_CACHE_HOME", "/xdg");
        environment.set("HALVO_CACHE_DIR", c.cacheDir);
        environment.set("HALVO_ASR_CACHE_DIR", c.asrCacheDir);
        EXPECT_EQ(HuggingFaceDownloader::cacheRoot("halvo-speech"), fs::path(c.expected))
            << c.cacheDir.value_or("(unset)") << " / " << c.asrCacheDir.value_or("(unset)");
    }
}

TEST(HuggingFaceDownloader, sanitizedFolderNames)
{
    const std::pair<std::string, std::string> cases[] = {
        { "owner/Model v2", "owner_Model_v2" },
        { "../x", "x" },
        { "", "model" },
        { "...", "model" },
        { "\xE6\x97\xA5\xE6\x9C\xAC", "model" },
        { "caf\xC3\xA9/m", "caf__m" },
        { "a.b-c_d", "a.b-c_d" },
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ(HuggingFaceDownloader::sanitizedFolderName(id), expected) << id;
}

TEST(HuggingFaceDownloader, theFlatFolderServesOnlyWhenItHoldsWeights)
{
    TempDir dir;
    Environment environment;
    environment.set("HALVO_CACHE_DIR", dir.path().string());
    environment.set("HALVO_ASR_CACHE_DIR", std::nullopt);
    auto package = dir.path() / "halvo-speech";

    fs::create_directories(package / "owner_model" / "model.mlmodelc");
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    EXPECT_EQ(folder, package / "models" / "owner" / "model");
    EXPECT_TRUE(fs::is_directory(folder));

    touch(package / "owner_model" / "model.safetensors");
    EXPECT_EQ(HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech"), package / "owner_model");

    EXPECT_EQ(failureOf([] { HuggingFaceDownloader::getCacheDirectory("../../etc", "halvo-speech"); }),
        DownloadError::Kind::invalidRemoteFileName);
}

TEST(HuggingFaceDownloader, hasSafetensorsLooksAtDirectEntriesExactly)
{
    TempDir dir;
    std::vector<LogRecord> records;
    Logger::setMinimumLevel(LogLevel::debug);
    Logger::setSink([&](const LogRecord& record) { records.push_back(record); });
    EXPECT_FALSE(HuggingFaceDownloader::hasSafetensors(dir.path() / "absent"));
    Logger::setSink({});
    Logger::setMinimumLevel(LogLevel::info);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Download");
    EXPECT_EQ(records[0].level, LogLevel::debug);
    EXPECT_EQ(records[0].message.rfind("Could not list directory " + (dir.path() / "absent").string() + ": ", 0), 0u);

    touch(dir.path() / "sub" / "deep.safetensors");
    touch(dir.path() / "upper.SAFETENSORS");
    touch(dir.path() / ".safetensors");
    EXPECT_FALSE(HuggingFaceDownloader::hasSafetensors(dir.path()));
    touch(dir.path() / "model-00001.safetensors");
    EXPECT_TRUE(HuggingFaceDownloader::hasSafetensors(dir.path()));
}

TEST(HuggingFaceDownloader, remoteFileNameChecks)
{
    for (const char* bad : { "a/b", ".hidden", "a..b", "a b", "", "..", "a\\b" }) {
        std::string text;
        EXPECT_EQ(failureOf([&] { HuggingFaceDownloader::validateRemoteFileName(bad); }, &text),
            DownloadError::Kind::invalidRemoteFileName)
            << bad;
        EXPECT_EQ(text, std::string("Refusing to write unsafe remote file name: ") + bad);
    }
    EXPECT_EQ(HuggingFaceDownloader::validateRemoteFileName("model-00001.safetensors"), "model-00001.safetensors");

    EXPECT_EQ(HuggingFaceDownloader::safeDestination("a.bin", "/cache/m"), fs::path("/cache/m/a.bin"));
    EXPECT_EQ(HuggingFaceDownloader::safeDestination("sub/a.bin", "/cache/m/"), fs::path("/cache/m/sub/a.bin"));
    for (const char* bad : { "../a.bin", "sub/../../a.bin", "/etc/passwd", "../m2/a.bin", "", ".", "a/..", "sub/" })
        EXPECT_EQ(failureOf([&] { HuggingFaceDownloader::safeDestination(bad, "/cache/m"); }),
            DownloadError::Kind::invalidRemoteFileName)
            << bad;
}

class HuggingFaceDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("HALVO_CACHE_DIR", dir.path().string());
        environment.set("HALVO_ASR_CACHE_DIR", std::nullopt);
        // This machine's own hub token, if any, stays out of the tests.
        environment.set("HF_TOKEN", std::nullopt);
        environment.set("HF_TOKEN_PATH", std::nullopt);
        environment.set("HF_HOME", (dir.path() / "hf").string());
        for (const char* file : { "config.json", "model.safetensors", "model-00002.safetensors",
                 "model.safetensors.index.json", "weights.safetensors", "silero_vad.mlmodelc/coremldata.bin",
                 "silero_vad.mlmodelc/weights/weight.bin", "README.md" })
            hub.addFile("owner/model", file, std::string("content of ") + file);
    }

    TempDir dir;
    Environment environment;
    LoopbackHub hub;
};

TEST_F(HuggingFaceDownloads, downloadsConfigWeightsAndExtraPatternsWithProgress)
{
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    std::vector<double> fractions;
    HuggingFaceDownloader::downloadWeights(
        "owner/model", folder, { "silero_vad.mlmodelc/**", "config.json" },
        [&](double fraction) { fractions.push_back(fraction); }, {}, hub.endpoint());

    EXPECT_EQ(folder, dir.path() / "halvo-speech/models/owner/model");
    EXPECT_EQ(regularFilesBelow(folder),
        (std::set<std::string> { "config.json", "model.safetensors", "model-00002.safetensors",
            "model.safetensors.index.json", "weights.safetensors", "silero_vad.mlmodelc/coremldata.bin",
            "silero_vad.mlmodelc/weights/weight.bin" }));
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(HuggingFaceDownloads, anExtraWeightsFileReplacesTheWeightPatterns)
{
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    HuggingFaceDownloader::downloadWeights("owner/model", folder, { "weights.safetensors" }, {}, {}, hub.endpoint());
    EXPECT_EQ(regularFilesBelow(folder), (std::set<std::string> { "config.json", "weights.safetensors" }));
}

TEST_F(HuggingFaceDownloads, theModelIsDownloadedIntoTheFlatFolderItWillLoadFrom)
{
    touch(dir.path() / "halvo-speech/owner_model/model.safetensors", "content of model.safetensors");
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    ASSERT_EQ(folder, dir.path() / "halvo-speech/owner_model");

    HuggingFaceDownloader::downloadWeights("owner/model", folder, {}, {}, {}, hub.endpoint());

    EXPECT_EQ(regularFilesBelow(folder),
        (std::set<std::string> { "config.json", "model.safetensors", "model-00002.safetensors",
            "model.safetensors.index.json", "weights.safetensors" }));
    EXPECT_FALSE(fs::exists(dir.path() / "halvo-speech/models"));
    EXPECT_EQ(hub.hits(LoopbackHub::filePath("owner/model", "model.safetensors")), 0);
}

TEST_F(HuggingFaceDownloads, failuresCarryTheRepositoryAndTheCause)
{
    auto folder = HuggingFaceDownloader::getCacheDirectory("a/b", "halvo-speech");
    std::string text;
    EXPECT_EQ(
        failureOf([&] { HuggingFaceDownloader::downloadWeights("a/b", folder, {}, {}, {}, hub.endpoint()); }, &text),
        DownloadError::Kind::failedToDownload);
    EXPECT_EQ(text.rfind("Failed to download: a/b: ", 0), 0u) << text;
    EXPECT_NE(text.find("404"), std::string::npos) << text;
}

TEST_F(HuggingFaceDownloads, aHostileListingIsRefusedAndNothingIsWritten)
{
    hub.setReply(LoopbackHub::listingPath("owner/model"),
        { 200,
            "[{\"type\":\"file\",\"path\":\"config.json\",\"size\":22},"
            "{\"type\":\"file\",\"path\":\"..%2F..%2Fevil.safetensors\",\"size\":4}]",
            {} });
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    std::string text;
    EXPECT_EQ(
        failureOf(
            [&] { HuggingFaceDownloader::downloadWeights("owner/model", folder, {}, {}, {}, hub.endpoint()); }, &text),
        DownloadError::Kind::invalidRemoteFileName);
    EXPECT_EQ(text, "Refusing to write unsafe remote file name: ..%2F..%2Fevil.safetensors");
    EXPECT_TRUE(regularFilesBelow(dir.path()).empty());
}

TEST_F(HuggingFaceDownloads, offlineTheDownloadedModelStillLoads)
{
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    HuggingFaceDownloader::downloadWeights("owner/model", folder, {}, {}, {}, hub.endpoint());
    hub.setReply(LoopbackHub::listingPath("owner/model"), { 502, "", {} });
    std::vector<double> fractions;
    HuggingFaceDownloader::downloadWeights(
        "owner/model", folder, {}, [&](double f) { fractions.push_back(f); }, {}, hub.endpoint());
    EXPECT_EQ(fractions.back(), 1.0);
    std::string text;
    EXPECT_EQ(failureOf(
                  [&] {
                      HuggingFaceDownloader::downloadWeights(
                          "owner/model", folder, { "tokenizer.json" }, {}, {}, hub.endpoint());
                  },
                  &text),
        DownloadError::Kind::failedToDownload);
}

// A failed download leaves no empty model folder in the cache; what a later attempt resumes from stays:
// the files it completed and the partial transfers in the incomplete folder.
TEST_F(HuggingFaceDownloads, aFailedDownloadRemovesTheFoldersItLeftEmptyAndKeepsWhatResumes)
{
    auto refused = HuggingFaceDownloader::getCacheDirectory("a/b", "halvo-speech");
    ASSERT_TRUE(fs::is_directory(refused));
    EXPECT_EQ(failureOf([&] { HuggingFaceDownloader::downloadWeights("a/b", refused, {}, {}, {}, hub.endpoint()); }),
        DownloadError::Kind::failedToDownload);
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_FALSE(fs::exists(dir.path() / "halvo-speech/models/a"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "halvo-speech")) << "the cache itself stays";

    const fs::path partial = dir.path() / "halvo-speech/.incomplete/00000000000000ab.part";
    touch(partial, "half a file");
    hub.setReply(LoopbackHub::filePath("owner/model", "model.safetensors"), { 500, "", {} });
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    EXPECT_EQ(
        failureOf([&] { HuggingFaceDownloader::downloadWeights("owner/model", folder, {}, {}, {}, hub.endpoint()); }),
        DownloadError::Kind::failedToDownload);
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_TRUE(regularFilesBelow(folder).count("config.json")) << "a file fetched before the failure stays";
}

// A gated repository answers only to its token. The user's token is found where the hub's own tools keep
// it, goes with every request to the hub and appears in no message.
TEST_F(HuggingFaceDownloads, aGatedRepositoryIsFetchedWithTheUsersTokenFromEachPlaceTheHubsToolsKeepIt)
{
    hub.requireToken("owner/model", "hf_secret");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        { "HF_TOKEN", [&] { environment.set("HF_TOKEN", "hf_secret"); } },
        { "$HF_HOME/token", [&] { touch(dir.path() / "hf/token", "hf_secret\n"); } },
        { "HF_TOKEN_PATH",
            [&] {
                touch(dir.path() / "elsewhere/token", "  hf_secret  ");
                environment.set("HF_TOKEN_PATH", (dir.path() / "elsewhere/token").string());
            } },
        { "the cache home's huggingface/token",
            [&] {
                environment.set("HF_HOME", std::nullopt);
                environment.set("XDG_CACHE_HOME", (dir.path() / "xdg").string());
                touch(dir.path() / "xdg/huggingface/token", "hf_secret");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment scoped;
        c.arrange();
        const auto before = hub.authorizations().size();
        auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
        HuggingFaceDownloader::downloadWeights("owner/model", folder, { "README.md" }, {}, {}, hub.endpoint());
        EXPECT_TRUE(fs::is_regular_file(folder / "README.md"));
        const auto received = hub.authorizations();
        ASSERT_GT(received.size(), before);
        for (auto it = received.begin() + static_cast<std::ptrdiff_t>(before); it != received.end(); ++it)
            EXPECT_EQ(it->second, "Bearer hf_secret") << it->first;
        fs::remove_all(folder);
        fs::remove(dir.path() / "hf/token");
    }
}

TEST_F(HuggingFaceDownloads, aRefusedGatedRepositorySaysWhatToDoAndNeverShowsTheToken)
{
    hub.requireToken("owner/model", "hf_secret");
    const std::string page = hub.endpoint() + "/owner/model";
    const std::string tokens = hub.endpoint() + "/settings/tokens";
    const std::string file = (dir.path() / "hf/token").string();
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::string expected;
    };
    const Case cases[] = {
        { "no token", std::nullopt,
            "Failed to download: owner/model needs an access token for the model hub. Accept the model's conditions at "
                + page + " with your account, create a read token at " + tokens + ", and put it in " + file
                + " or the HF_TOKEN variable." },
        { "another account's token", "hf_other",
            "Failed to download: the model hub refused the access token from the HF_TOKEN variable for owner/model: "
            "accept the model's conditions at "
                + page + " with the account the token belongs to." },
        // A line break would smuggle a header into the request: no token at all is sent.
        { "not a token", "hf_secret\r\nX-Injected: 1",
            "Failed to download: owner/model needs an access token for the model hub. Accept the model's conditions at "
                + page + " with your account, create a read token at " + tokens + ", and put it in " + file
                + " or the HF_TOKEN variable." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment scoped;
        scoped.set("HF_TOKEN", c.variable);
        auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
        std::string text;
        EXPECT_EQ(
            failureOf(
                [&] { HuggingFaceDownloader::downloadWeights("owner/model", folder, {}, {}, {}, hub.endpoint()); },
                &text),
            DownloadError::Kind::failedToDownload);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.find("hf_other"), std::string::npos);
        EXPECT_TRUE(regularFilesBelow(dir.path()).empty());
    }
    for (const auto& [path, authorization] : hub.authorizations())
        EXPECT_TRUE(authorization.empty() || authorization == "Bearer hf_other") << path;
}

TEST_F(HuggingFaceDownloads, theTokenDoesNotFollowARedirectToAnotherHost)
{
    LoopbackHub storage;
    storage.addFile("owner/model", "README.md", "content of README.md");
    hub.setRedirect(LoopbackHub::filePath("owner/model", "README.md"),
        storage.endpoint() + LoopbackHub::filePath("owner/model", "README.md"));
    environment.set("HF_TOKEN", "hf_secret");
    auto folder = HuggingFaceDownloader::getCacheDirectory("owner/model", "halvo-speech");
    HuggingFaceDownloader::downloadWeights("owner/model", folder, { "README.md" }, {}, {}, hub.endpoint());

    EXPECT_EQ(Tavrin::Testing::fileText(folder / "README.md"), "content of README.md");
    ASSERT_FALSE(storage.authorizations().empty());
    for (const auto& [path, authorization] : storage.authorizations())
        EXPECT_EQ(authorization, "") << path;
    EXPECT_EQ(hub.authorizations().front().second, "Bearer hf_secret");
}
