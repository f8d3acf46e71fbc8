#include "Platform/Hub/HubClient.h"

#include "HubTestSupport.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubError.h"
#include "Support/LoopbackHub.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

using namespace Platform::Hub;
using namespace Tavrin::Testing;
using Platform::Foundation::Logger;
using Platform::Foundation::LogLevel;
using Platform::Foundation::LogRecord;
using Platform::Http::UrlError;
using Tavrin::Testing::LoopbackHub;

namespace {

const std::string repo = "owner/model";

void addModel(LoopbackHub& hub)
{
    hub.addFile(repo, "config.json", "{\"a\":1}");
    hub.addFile(repo, "model.safetensors", std::string(200000, 'w'));
    hub.addFile(repo, "notes/readme.md", "not wanted");
    hub.addFile(repo, "silero_vad.mlmodelc/model.mil", "mil");
    hub.addFile(repo, "silero_vad.mlmodelc/weights/weight.bin", std::string(5000, 'b'));
}

const std::vector<std::string> globs = { "config.json", "*.safetensors", "silero_vad.mlmodelc/**" };

// Captures log records for the life of the object.
struct LogCapture {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LogRecord> records;
    LogCapture()
    {
        Logger::setMinimumLevel(LogLevel::debug);
        Logger::setSink([this](const LogRecord& record) {
            std::lock_guard lock(mutex);
            records.push_back(record);
            changed.notify_all();
        });
    }
    ~LogCapture()
    {
        Logger::setSink({});
        Logger::setMinimumLevel(LogLevel::info);
    }
    bool waitFor(const std::string& text)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& record : records) {
                if (record.message.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }
    bool anyContains(const std::string& text)
    {
        std::lock_guard lock(mutex);
        for (const auto& record : records) {
            if (record.message.find(text) != std::string::npos || record.category.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

} // namespace

TEST(HubClient, localRepoLocationIsModelsThenOwnerThenName)
{
    HubClient client("/cache/halvo-speech");
    EXPECT_EQ(client.localRepoLocation("owner/model"), std::filesystem::path("/cache/halvo-speech/models/owner/model"));
    EXPECT_EQ(client.endpoint(), "https://huggingface.co");
    for (const char* bad : { "", "../x", "a/b/c", "/a", "a/..", "a\\b" })
        EXPECT_THROW(client.localRepoLocation(bad), HubError) << bad;
}

TEST(HubClient, snapshotDownloadsTheMatchingFilesWithProgress)
{
    LoopbackHub hub;
    addModel(hub);
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());
    std::vector<HubProgress> reports;

    auto folder = client.snapshot(repo, globs, [&](const HubProgress& progress) { reports.push_back(progress); });

    EXPECT_EQ(folder, dir.path() / "models/owner/model");
    EXPECT_EQ(filesBelow(folder),
        (std::set<std::string> { "config.json", "model.safetensors", "silero_vad.mlmodelc/model.mil",
            "silero_vad.mlmodelc/weights/weight.bin" }));
    EXPECT_EQ(fileText(folder / "model.safetensors"), std::string(200000, 'w'));
    ASSERT_FALSE(reports.empty());
    std::int64_t total = 7 + 200000 + 3 + 5000;
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].completedBytes, reports[i - 1].completedBytes);
    EXPECT_EQ(reports.back().totalBytes, total);
    EXPECT_EQ(reports.back().completedBytes, total);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted(), 1.0);
    // No temporary file stays behind.
    EXPECT_TRUE(filesBelow(dir.path() / ".incomplete").empty());
}

TEST(HubClient, completeFilesAreNotFetchedAgainButChangedOnesAre)
{
    LoopbackHub hub;
    addModel(hub);
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());
    auto folder = client.snapshot(repo, globs);
    writeFile(folder / "config.json", "{}"); // wrong length: refetched

    std::vector<HubProgress> reports;
    client.snapshot(repo, globs, [&](const HubProgress& progress) { reports.push_back(progress); });

    EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "model.safetensors")), 1);
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "silero_vad.mlmodelc/weights/weight.bin")), 1);
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "config.json")), 2);
    EXPECT_EQ(fileText(folder / "config.json"), "{\"a\":1}");
    EXPECT_EQ(hub.hits(LoopbackHub::listingPath(repo)), 2);
    EXPECT_EQ(reports.back().completedBytes, reports.back().totalBytes);
}

TEST(HubClient, aPagedListingIsFollowedToItsEnd)
{
    LoopbackHub hub;
    for (int i = 0; i < 7; ++i)
        hub.addFile(repo, "shard-" + std::to_string(i) + ".safetensors", std::string(10 + i, 's'));
    hub.setPageSize(3);
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());

    auto files = client.listFiles(repo, { "*.safetensors" });

    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files[6], (HubFile { "shard-6.safetensors", 16 }));
    EXPECT_EQ(hub.hits(LoopbackHub::listingPath(repo)), 3);
}

TEST(HubClient, errorStatusesFailWithTheStatusAndWriteNothing)
{
    LoopbackHub hub;
    addModel(hub);
    hub.setReply(LoopbackHub::filePath(repo, "model.safetensors"), { 500, "down", {} });
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());

    try {
        client.snapshot("owner/absent", globs);
        FAIL() << "no error";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Kind::requestFailed);
        EXPECT_EQ(error.status(), 404);
    }
    try {
        client.snapshot(repo, { "*.safetensors" });
        FAIL() << "no error";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Kind::requestFailed);
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(error.path(), "model.safetensors");
    }
    EXPECT_TRUE(filesBelow(dir.path() / "models").empty());
    EXPECT_TRUE(filesBelow(dir.path() / ".incomplete").empty());
}

TEST(HubClient, offlineTheLocalFilesServeWhenEveryPatternIsSatisfied)
{
    TempDir dir;
    std::string endpoint;
    {
        LoopbackHub hub;
        addModel(hub);
        endpoint = hub.endpoint();
        HubClient(dir.path(), std::nullopt, endpoint).snapshot(repo, globs);
    }
    LogCapture logs;
    HubClient offline(dir.path(), std::nullopt, endpoint); // nothing listens there any more

    EXPECT_EQ(offline.snapshot(repo, globs), dir.path() / "models/owner/model");
    EXPECT_TRUE(logs.anyContains("using the files already on disk"));
    try {
        offline.snapshot(repo, { "config.json", "tokenizer.json" });
        FAIL() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::Code::cannotConnect);
    }

    LoopbackHub failing;
    failing.setReply(LoopbackHub::listingPath(repo), { 503, "", {} });
    HubClient unavailable(dir.path(), std::nullopt, failing.endpoint());
    EXPECT_EQ(unavailable.snapshot(repo, { "*.safetensors" }), dir.path() / "models/owner/model");
}

TEST(HubClient, twoConcurrentSnapshotsShareOneTransfer)
{
    LoopbackHub hub;
    addModel(hub);
    hub.holdFile(repo, "model.safetensors", 1000);
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());
    LogCapture logs;
    std::atomic<std::int64_t> secondProgress { 0 };

    auto first = std::async(std::launch::async, [&] { return client.snapshot(repo, globs); });
    ASSERT_TRUE(hub.waitUntilHeld());
    auto second = std::async(std::launch::async, [&] {
        return HubClient(dir.path(), std::nullopt, hub.endpoint()).snapshot(repo, globs, [&](const HubProgress& p) {
            secondProgress = p.completedBytes;
        });
    });
    ASSERT_TRUE(logs.waitFor("Joining a download already in progress"));
    hub.release();

    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "model.safetensors")), 1);
    EXPECT_EQ(fileText(dir.path() / "models/owner/model/model.safetensors"), std::string(200000, 'w'));
    EXPECT_EQ(secondProgress.load(), 7 + 200000 + 3 + 5000);
}

TEST(HubClient, aCancelledDownloadLeavesNoFileAndTheNextOneResumesIt)
{
    LoopbackHub hub;
    addModel(hub);
    hub.holdFile(repo, "model.safetensors", 100000);
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());
    std::stop_source cancellation;

    // Cancelled from its own progress report once part of the held file has arrived.
    auto cancelPartWay = [&](const HubProgress& progress) {
        if (progress.completedBytes >= 50000)
            cancellation.request_stop();
    };
    try {
        client.snapshot(repo, { "*.safetensors" }, cancelPartWay, cancellation.get_token());
        FAIL() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::Code::cancelled);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "models/owner/model/model.safetensors"));
    ASSERT_EQ(filesBelow(dir.path() / ".incomplete").size(), 1u);

    hub.clearHolds();
    client.snapshot(repo, { "*.safetensors" });

    EXPECT_EQ(fileText(dir.path() / "models/owner/model/model.safetensors"), std::string(200000, 'w'));
    ASSERT_EQ(hub.ranges().size(), 1u);
    auto range = hub.ranges()[0].second;
    ASSERT_TRUE(range.starts_with("bytes=")) << range;
    auto offset = std::stoll(range.substr(6));
    EXPECT_GE(offset, 50000);
    EXPECT_LE(offset, 100000);
    EXPECT_TRUE(filesBelow(dir.path() / ".incomplete").empty());
}

TEST(HubClient, aTransferCutPartWayIsContinuedFromWhereItStoppedOrFetchedWholeWhenTheServerCannot)
{
    using Answer = LoopbackHub::RangeAnswer;
    std::string weights(200000, '\0');
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    struct Case {
        const char* name;
        Answer answer;
        int requestsAfterTheCut;
    };
    const Case cases[] = {
        { "continued", Answer::honour, 1 },
        { "whole file instead", Answer::ignore, 1 },
        { "part from elsewhere", Answer::wrongStart, 2 },
        { "nothing after that byte", Answer::unsatisfiable, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub hub;
        hub.addFile(repo, "model.safetensors", weights);
        hub.cutFile(repo, "model.safetensors", 180000);
        hub.setRangeAnswer(repo, "model.safetensors", c.answer);
        TempDir dir;
        HubClient client(dir.path(), std::nullopt, hub.endpoint());
        try {
            client.snapshot(repo, { "*.safetensors" });
            FAIL() << "no error";
        } catch (const UrlError& error) {
            EXPECT_EQ(error.code(), UrlError::Code::networkConnectionLost);
        }
        auto partial = filesBelow(dir.path() / ".incomplete");
        ASSERT_EQ(partial.size(), 1u);
        const auto kept = std::filesystem::file_size(dir.path() / ".incomplete" / *partial.begin());
        EXPECT_GT(kept, 0u);

        client.snapshot(repo, { "*.safetensors" });

        EXPECT_EQ(fileText(dir.path() / "models/owner/model/model.safetensors"), weights);
        ASSERT_FALSE(hub.ranges().empty());
        EXPECT_EQ(hub.ranges()[0].second, "bytes=" + std::to_string(kept) + "-");
        EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "model.safetensors")), 1 + c.requestsAfterTheCut);
        EXPECT_TRUE(filesBelow(dir.path() / ".incomplete").empty());
    }
}

TEST(HubClient, theTokenGoesOnlyToTheEndpointAndIsNeverLogged)
{
    const std::string token = "hf_secretTokenValue42";
    LoopbackHub hub;
    LoopbackHub storage;
    addModel(hub);
    storage.setReply("/blob", { 200, std::string(200000, 'w'), {} });
    hub.setRedirect(LoopbackHub::filePath(repo, "model.safetensors"), storage.endpoint() + "/blob");
    TempDir dir;
    LogCapture logs;
    HubClient client(dir.path(), token, hub.endpoint());

    client.snapshot(repo, globs);

    ASSERT_FALSE(hub.authorizations().empty());
    for (const auto& [path, authorization] : hub.authorizations())
        EXPECT_EQ(authorization, "Bearer " + token) << path;
    ASSERT_EQ(storage.authorizations().size(), 1u);
    EXPECT_EQ(storage.authorizations()[0].second, "");
    EXPECT_EQ(fileText(dir.path() / "models/owner/model/model.safetensors"), std::string(200000, 'w'));
    EXPECT_FALSE(logs.records.empty());
    EXPECT_FALSE(logs.anyContains(token));
}

TEST(HubClient, aRedirectToPlainHttpElsewhereIsRefused)
{
    LoopbackHub hub;
    addModel(hub);
    hub.setRedirect(LoopbackHub::filePath(repo, "config.json"), "http://10.0.0.1/config.json");
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());
    try {
        client.snapshot(repo, { "config.json" });
        FAIL() << "no error";
    } catch (const UrlError& error) {
        EXPECT_EQ(error.code(), UrlError::Code::insecureUrl);
    }
    EXPECT_TRUE(filesBelow(dir.path()).empty());
}
