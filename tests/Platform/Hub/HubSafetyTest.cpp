#include "Platform/Hub/HubClient.h"

#include "HubTestSupport.h"
#include "Platform/Hub/HubError.h"
#include "Support/LoopbackHub.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Platform::Hub;
using namespace Tavrin::Testing;
using Tavrin::Testing::LoopbackHub;

namespace {

const std::string repo = "owner/model";

std::string listing(const std::vector<std::pair<std::string, std::int64_t>>& files)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [path, size] : files)
        entries.push_back({ { "type", "file" }, { "path", path }, { "size", size } });
    return entries.dump();
}

HubError::Kind failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const HubError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HubError";
    return HubError::Kind::invalidListing;
}

} // namespace

TEST(HubSafety, aHostileListingEntryFailsTheDownloadAndWritesNothing)
{
    const std::string hostile[] = {
        "../escape.safetensors",
        "../../escape.safetensors",
        "/tmp/escape.safetensors",
        "sub/../../escape.safetensors",
        "./escape.safetensors",
        "sub//escape.safetensors",
        "..\\escape.safetensors",
        "..%2Fescape.safetensors",
        "sub%2F..%2F..%2Fescape.safetensors",
        "%2E%2E/escape.safetensors",
        "%2Ftmp%2Fescape.safetensors",
        std::string("evil\0.safetensors", 17),
        "evil%00.safetensors",
        "evil\n.safetensors",
    };
    for (const auto& path : hostile) {
        LoopbackHub hub;
        hub.addFile(repo, "good.safetensors", "good");
        // The good file comes first: nothing may be written before the whole listing is checked.
        hub.setReply(LoopbackHub::listingPath(repo), { 200, listing({ { "good.safetensors", 4 }, { path, 4 } }), {} });
        TempDir dir;
        auto base = dir.path() / "base";
        HubClient client(base, std::nullopt, hub.endpoint());
        try {
            client.snapshot(repo, { "*.safetensors", "*" });
            ADD_FAILURE() << "accepted " << path;
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), HubError::Kind::unsafeRemotePath) << path;
            EXPECT_EQ(error.path(), path);
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
        EXPECT_TRUE(filesBelow(dir.path()).empty()) << path;
        EXPECT_EQ(hub.hits(LoopbackHub::filePath(repo, "good.safetensors")), 0) << path;
    }
}

TEST(HubSafety, aLinkedFolderInsideTheModelFolderCannotCarryFilesOut)
{
    LoopbackHub hub;
    hub.addFile(repo, "sub/x.safetensors", "data");
    TempDir dir;
    HubClient client(dir.path() / "base", std::nullopt, hub.endpoint());
    auto folder = client.localRepoLocation(repo);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(dir.path() / "outside");
    std::filesystem::create_directory_symlink(dir.path() / "outside", folder / "sub");

    EXPECT_EQ(failureOf([&] { client.snapshot(repo, { "*.safetensors" }); }), HubError::Kind::unsafeRemotePath);
    EXPECT_TRUE(filesBelow(dir.path() / "outside").empty());
}

TEST(HubSafety, malformedListingsAndSizesFail)
{
    struct Case {
        const char* name;
        LoopbackHub::Reply reply;
        HubError::Kind kind;
    };
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        { "not json", { 200, "<html>", {} }, HubError::Kind::invalidListing },
        { "not an array", { 200, "{\"path\":\"x\"}", {} }, HubError::Kind::invalidListing },
        { "entry without path", { 200, "[{\"type\":\"file\",\"size\":1}]", {} }, HubError::Kind::invalidListing },
        { "negative size", { 200, listing({ { "a.safetensors", -1 } }), {} }, HubError::Kind::invalidListing },
        { "size sum overflows", { 200, listing({ { "a.safetensors", huge }, { "b.safetensors", 2 } }), {} },
            HubError::Kind::sizeOverflow },
        { "next page is itself", { 200, "[]", { { "Link", "<LISTING>; rel=\"next\"" } } },
            HubError::Kind::invalidListing },
        { "next page on another site",
            { 200, "[]", { { "Link", "<https://elsewhere.example/list?cursor=2>; rel=\"next\"" } } },
            HubError::Kind::invalidListing },
    };
    for (auto c : cases) {
        LoopbackHub hub;
        for (auto& [name, value] : c.reply.headers) {
            if (auto at = value.find("LISTING"); at != std::string::npos)
                value.replace(at, 7, hub.endpoint() + LoopbackHub::listingPath(repo) + "?recursive=true");
        }
        hub.setReply(LoopbackHub::listingPath(repo), c.reply);
        TempDir dir;
        HubClient client(dir.path(), std::nullopt, hub.endpoint());
        EXPECT_EQ(failureOf([&] { client.snapshot(repo, { "*.safetensors" }); }), c.kind) << c.name;
        EXPECT_TRUE(filesBelow(dir.path()).empty()) << c.name;
    }
}

TEST(HubSafety, theLargeFileSizeCountsAndAShortDownloadIsNotKept)
{
    LoopbackHub hub;
    hub.addFile(repo, "a.safetensors", "12345");
    hub.setReply(LoopbackHub::listingPath(repo),
        { 200, "[{\"type\":\"file\",\"path\":\"a.safetensors\",\"size\":130,\"lfs\":{\"size\":1000}}]", {} });
    TempDir dir;
    HubClient client(dir.path(), std::nullopt, hub.endpoint());

    auto files = client.listFiles(repo, {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 1000);
    EXPECT_EQ(failureOf([&] { client.snapshot(repo, { "*.safetensors" }); }), HubError::Kind::sizeMismatch);
    EXPECT_TRUE(filesBelow(dir.path()).empty());
}
