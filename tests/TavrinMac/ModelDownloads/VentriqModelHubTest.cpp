/*
 * Drives the hub client with scripted replies from a loopback server, so listing, paging and error
 * mapping run over HTTP without an outside network. A test registers a reply under a listing path,
 * asks the hub for one variant's files and compares the returned records or the thrown error. Two
 * error types are kept apart: a listing whose content is rejected throws HubError with a kind,
 * while a failing HTTP status throws VentriqModelDownloadError. Addresses and messages are
 * compared as plain strings and need no server.
 */
#include "TavrinMac/ModelDownloads/VentriqModelHub.h"

#include "ModelDownloadTestSupport.h"
#include "Platform/Hub/HubError.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloadError.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Tavrin::Testing;
using Platform::Hub::HubError;
using TavrinMac::RemoteFile;
using TavrinMac::VentriqModelDownloadError;
using TavrinMac::VentriqModelHub;

TEST(VentriqModelDownloadError, describesEachCaseWithTypographicQuotes)
{
    EXPECT_STREQ(VentriqModelDownloadError::variantNotFound("tiny").what(),
        "The model \u201ctiny\u201d does not exist in the repository.");
    EXPECT_STREQ(VentriqModelDownloadError::listingFailed(500).what(), "Could not read the model list (HTTP 500).");
    // Only the last path component reaches the message, so
    // tiny/AudioEncoder.mlmodelc/weights/weight.bin is shown as weight.bin, while config.json,
    // which has no folder, appears unchanged.
    EXPECT_STREQ(VentriqModelDownloadError::fileFailed("tiny/AudioEncoder.mlmodelc/weights/weight.bin", 404).what(),
        "Download of \u201cweight.bin\u201d failed (HTTP 404).");
    EXPECT_STREQ(VentriqModelDownloadError::fileFailed("config.json", 403).what(),
        "Download of \u201cconfig.json\u201d failed (HTTP 403).");
    EXPECT_STREQ(
        VentriqModelDownloadError::emptyListing("tiny").what(), "The model \u201ctiny\u201d contains no files.");
}

TEST(VentriqModelHub, buildsTheListingAndFileAddresses)
{
    // The endpoint ends in a slash, yet the expected addresses hold a single one there, so joining
    // must not double it.
    VentriqModelHub hub("https://hub.example/", "org/models");
    EXPECT_EQ(hub.treeListingUrl("tiny_v1"),
        "https://hub.example/api/models/org/models/tree/main/tiny_v1?recursive=true&limit=1000");
    // The repository's root, as a checkpoint repository is listed.
    EXPECT_EQ(hub.treeListingUrl(""), "https://hub.example/api/models/org/models/tree/main?recursive=true&limit=1000");
    // The space becomes %20 but the slashes stay, so escaping must spare the path's separators
    // rather than turn them into %2F.
    EXPECT_EQ(hub.fileUrl("tiny_v1/Audio Encoder.mlmodelc/model.mil"),
        "https://hub.example/org/models/resolve/main/tiny_v1/Audio%20Encoder.mlmodelc/model.mil");
}

TEST(VentriqModelHub, keepsTheVariantsFilesWithTheirExpectedSizes)
{
    Tavrin::Testing::LoopbackHub server;
    // Each entry probes one rule. The directory yields no record. The lfs size of 1000 wins over
    // the outer 130. A missing size counts as 0. The folder tiny-other begins with the letters of
    // tiny but does not lie under tiny/, so its file is left out, as is README.md at the root.
    nlohmann::json entries = nlohmann::json::array({
        { { "type", "directory" }, { "path", "tiny/AudioEncoder.mlmodelc" }, { "size", 0 } },
        { { "type", "file" }, { "path", "tiny/AudioEncoder.mlmodelc/weights/weight.bin" }, { "size", 130 },
            { "lfs", { { "size", 1000 }, { "oid", "x" } } } },
        { { "type", "file" }, { "path", "tiny/config.json" }, { "size", 42 }, { "oid", "ignored" } },
        { { "type", "file" }, { "path", "tiny/empty.txt" } },
        { { "type", "file" }, { "path", "tiny-other/config.json" }, { "size", 7 } },
        { { "type", "file" }, { "path", "README.md" }, { "size", 9 } },
    });
    server.setReply(listingUrlPath("tiny"), { 200, entries.dump(), {} });
    VentriqModelHub hub(server.endpoint(), repository);

    std::vector<RemoteFile> files = hub.listFiles("tiny", {});

    // A record holds the path in the repository, the path below the variant's folder and the
    // expected size, in the order of the listing.
    std::vector<RemoteFile> expected {
        { "tiny/AudioEncoder.mlmodelc/weights/weight.bin", "AudioEncoder.mlmodelc/weights/weight.bin", 1000 },
        { "tiny/config.json", "config.json", 42 },
        { "tiny/empty.txt", "empty.txt", 0 },
    };
    EXPECT_EQ(files, expected);
}

TEST(VentriqModelHub, readsAListingOfSeveralPagesToItsEnd)
{
    Tavrin::Testing::LoopbackHub server;
    const std::string second = listingUrlPath("tiny") + "-page2";
    nlohmann::json first = nlohmann::json::array({ { { "type", "file" }, { "path", "tiny/a.bin" }, { "size", 1 } } });
    // The second page repeats a.bin from the first; the merged result must still hold it once,
    // followed by b.bin.
    nlohmann::json rest = nlohmann::json::array({ { { "type", "file" }, { "path", "tiny/a.bin" }, { "size", 1 } },
        { { "type", "file" }, { "path", "tiny/b.bin" }, { "size", 2 } } });
    // The Link header names the next page by its absolute address on the same server; the reply is
    // registered without the ?cursor=1 query and is still found.
    server.setReply(listingUrlPath("tiny"),
        { 200, first.dump(), { { "Link", "<" + server.endpoint() + second + "?cursor=1>; rel=\"next\"" } } });
    server.setReply(second, { 200, rest.dump(), {} });
    VentriqModelHub hub(server.endpoint(), repository);

    std::vector<RemoteFile> files = hub.listFiles("tiny", {});

    std::vector<RemoteFile> expected { { "tiny/a.bin", "a.bin", 1 }, { "tiny/b.bin", "b.bin", 2 } };
    EXPECT_EQ(files, expected);
    EXPECT_EQ(server.hits(second), 1);
}

TEST(VentriqModelHub, failsListingsThatCannotBeTrusted)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        HubError::Kind kind;
    };
    Tavrin::Testing::LoopbackHub server;
    const std::string self = server.endpoint() + listingUrlPath("tiny");
    const std::string file = R"({"type":"file","path":"tiny/a.bin","size":1})";
    // The size 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit integer but not a
    // signed one, where a plain conversion would give -1. An lfs object without a size fails even
    // though the outer size is present, so there is no fallback. The circular case links the page
    // to itself and must end in an error, not an endless loop. The last case shows that a
    // directory's path is checked too, although directories yield no records.
    const std::vector<Case> cases {
        { "not JSON", "<html>", {}, HubError::Kind::invalidListing },
        { "not an array", R"({"error":"x"})", {}, HubError::Kind::invalidListing },
        { "entry without a path", R"([{"type":"file","size":1}])", {}, HubError::Kind::invalidListing },
        { "negative size", R"([{"type":"file","path":"tiny/a.bin","size":-5}])", {}, HubError::Kind::invalidListing },
        { "size beyond 64 bits", R"([{"type":"file","path":"tiny/a.bin","size":18446744073709551615}])", {},
            HubError::Kind::invalidListing },
        { "lfs without size", R"([{"type":"file","path":"tiny/a.bin","size":1,"lfs":{"oid":"x"}}])", {},
            HubError::Kind::invalidListing },
        { "pages in a circle", "[" + file + "]", { { "Link", "<" + self + ">; rel=\"next\"" } },
            HubError::Kind::invalidListing },
        { "next page elsewhere", "[" + file + "]", { { "Link", "<https://elsewhere.example/list>; rel=\"next\"" } },
            HubError::Kind::invalidListing },
        { "unsafe folder entry", R"([{"type":"directory","path":"tiny/../.."}])", {},
            HubError::Kind::unsafeRemotePath },
    };
    VentriqModelHub hub(server.endpoint(), repository);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reply under the same path replaces the last one, so one server and one hub serve
        // all cases in turn.
        server.setReply(listingUrlPath("tiny"), { 200, c.body, c.headers });
        try {
            hub.listFiles("tiny", {});
            // Reached only if listFiles() returns. ADD_FAILURE records the failure without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "the listing was accepted";
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
}

TEST(VentriqModelHub, mapsListingStatusesToTheModelErrors)
{
    Tavrin::Testing::LoopbackHub server;
    VentriqModelHub hub(server.endpoint(), repository);
    // Nothing is served for this variant: the hub answers 404.
    try {
        hub.listFiles("missing", {});
        ADD_FAILURE() << "no failure";
    } catch (const VentriqModelDownloadError& error) {
        // A 404 becomes an error that names the requested variant, whereas the 503 below becomes
        // one that carries the status code.
        EXPECT_EQ(error, VentriqModelDownloadError::variantNotFound("missing"));
    }
    server.setReply(listingUrlPath("tiny"), { 503, "busy", {} });
    try {
        hub.listFiles("tiny", {});
        ADD_FAILURE() << "no failure";
    } catch (const VentriqModelDownloadError& error) {
        EXPECT_EQ(error, VentriqModelDownloadError::listingFailed(503));
    }
}
