#include "Platform/Http/HttpClient.h"

#include "Platform/Http/UrlError.h"
#include "Support/LoopbackHub.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace Platform::Http;
using Tavrin::Testing::LoopbackHub;
namespace fs = std::filesystem;

namespace {

using TempDir = Tavrin::Testing::TemporaryFolder;

using Tavrin::Testing::fileText;

HttpRequest requestFor(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

UrlError::Code errorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const UrlError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no UrlError";
    return UrlError::Code::unknown;
}

std::string patternBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

} // namespace

TEST(HttpClient, getReturnsStatusHeadersAndBodyForAnyStatus)
{
    LoopbackHub server;
    server.setReply("/ok", { 200, "hello", { { "X-Thing", "one" } } });
    server.setReply("/missing", { 404, "gone", {} });
    server.setReply("/broken", { 500, "oops", {} });
    HttpClient client;

    auto ok = client.get(requestFor(server.endpoint() + "/ok"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.header("x-thing"), "one");
    EXPECT_FALSE(ok.header("X-Absent"));

    for (auto [path, status] : { std::pair { "/missing", 404L }, std::pair { "/broken", 500L } }) {
        auto response = client.get(requestFor(server.endpoint() + path));
        EXPECT_EQ(response.status, status);
        EXPECT_FALSE(response.isSuccess());
    }
}

TEST(HttpClient, downloadWritesTheFileAndReportsProgressOnTheCallingThread)
{
    LoopbackHub server;
    auto body = patternBody(3 * 1024 * 1024 + 17);
    server.addFile("o/r", "big.bin", body);
    TempDir dir;
    HttpClient client;
    std::vector<std::int64_t> reports;
    std::optional<std::int64_t> announced;
    auto caller = std::this_thread::get_id();
    bool otherThread = false;

    auto response = client.download(requestFor(server.endpoint() + LoopbackHub::filePath("o/r", "big.bin")),
        dir.path() / "big.bin", [&](std::int64_t written, std::optional<std::int64_t> expected) {
            reports.push_back(written);
            announced = expected;
            otherThread = otherThread || std::this_thread::get_id() != caller;
        });

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.bytesWritten, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(fileText(dir.path() / "big.bin"), body);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(announced, static_cast<std::int64_t>(body.size()));
    EXPECT_FALSE(otherThread);
}

TEST(HttpClient, downloadLeavesTheFileAloneOnAnErrorStatusAndCreatesEmptyFiles)
{
    LoopbackHub server;
    server.setReply("/missing", { 404, "not here", {} });
    server.setReply("/empty", { 200, "", {} });
    TempDir dir;
    HttpClient client;

    auto missing = client.download(requestFor(server.endpoint() + "/missing"), dir.path() / "a");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));

    auto empty = client.download(requestFor(server.endpoint() + "/empty"), dir.path() / "b");
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(fs::exists(dir.path() / "b"));
    EXPECT_EQ(fs::file_size(dir.path() / "b"), 0u);
}

TEST(HttpClient, aResumedDownloadAppendsOnlyAPartAnswerThatStartsWhereTheFileEnds)
{
    using Answer = LoopbackHub::RangeAnswer;
    struct Case {
        const char* name;
        Answer answer;
        long status;
        // Range headers the server saw: the continuation, then the whole file again when it was refused.
        std::vector<std::string> ranges;
        int requests;
    };
    const Case cases[] = {
        { "continued", Answer::honour, 206, { "bytes=4000-" }, 1 },
        { "whole file instead", Answer::ignore, 200, { "bytes=4000-" }, 1 },
        { "part from elsewhere", Answer::wrongStart, 200, { "bytes=4000-" }, 2 },
        { "nothing after that byte", Answer::unsatisfiable, 200, { "bytes=4000-" }, 2 },
    };
    const auto body = patternBody(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHub server;
        server.addFile("o/r", "f.bin", body);
        server.setRangeAnswer("o/r", "f.bin", c.answer);
        TempDir dir;
        // The kept part differs from the file's start, so a wrongly appended answer shows.
        std::ofstream(dir.path() / "f.bin", std::ios::binary) << std::string(4000, 'k');
        auto request = requestFor(server.endpoint() + LoopbackHub::filePath("o/r", "f.bin"));
        request.resumeOffset = 4000;
        std::vector<std::int64_t> reports;
        auto response = HttpClient().download(request, dir.path() / "f.bin",
            [&](std::int64_t written, std::optional<std::int64_t>) { reports.push_back(written); });

        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.bytesWritten, 10000);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 10000);
        const std::string expected = c.answer == Answer::honour ? std::string(4000, 'k') + body.substr(4000) : body;
        EXPECT_EQ(fileText(dir.path() / "f.bin"), expected);
        std::vector<std::string> ranges;
        for (const auto& [path, range] : server.ranges())
            ranges.push_back(range);
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(server.hits(LoopbackHub::filePath("o/r", "f.bin")), c.requests);
    }
}

TEST(HttpClient, aPartAnswerThatStartsElsewhereEvenWhenFetchedWholeFailsAndLeavesTheFileAlone)
{
    LoopbackHub server;
    auto body = patternBody(10000);
    server.setReply("/wrong", { 206, body.substr(10), { { "Content-Range", "bytes 10-9999/10000" } } });
    TempDir dir;
    HttpClient client;
    std::ofstream(dir.path() / "f.bin", std::ios::binary) << body.substr(0, 4000);
    auto request = requestFor(server.endpoint() + "/wrong");

    request.resumeOffset = 4000;
    EXPECT_EQ(errorCodeOf([&] { client.download(request, dir.path() / "f.bin"); }), UrlError::Code::badServerResponse);
    EXPECT_EQ(server.hits("/wrong"), 2);
    request.resumeOffset = 0;
    EXPECT_EQ(errorCodeOf([&] { client.download(request, dir.path() / "f.bin"); }), UrlError::Code::badServerResponse);
    EXPECT_EQ(fileText(dir.path() / "f.bin"), body.substr(0, 4000));
}

TEST(HttpClient, aTransferCutPartWayKeepsWhatArrivedForTheNextRequestToContinue)
{
    LoopbackHub server;
    const auto body = patternBody(300000);
    server.addFile("o/r", "f.bin", body);
    server.cutFile("o/r", "f.bin", 250000);
    TempDir dir;
    HttpClient client;
    auto request = requestFor(server.endpoint() + LoopbackHub::filePath("o/r", "f.bin"));

    EXPECT_EQ(
        errorCodeOf([&] { client.download(request, dir.path() / "f.bin"); }), UrlError::Code::networkConnectionLost);
    const auto kept = static_cast<std::int64_t>(fs::file_size(dir.path() / "f.bin"));
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 250000);

    request.resumeOffset = kept;
    auto response = client.download(request, dir.path() / "f.bin");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(response.bytesWritten, 300000);
    EXPECT_EQ(fileText(dir.path() / "f.bin"), body);
    ASSERT_EQ(server.ranges().size(), 1u);
    EXPECT_EQ(server.ranges()[0].second, "bytes=" + std::to_string(kept) + "-");
}

TEST(HttpClient, cancellationEndsATransferInProgress)
{
    LoopbackHub server;
    server.addFile("o/r", "slow.bin", patternBody(1 << 20));
    server.holdFile("o/r", "slow.bin", 4096);
    TempDir dir;
    HttpClient client;
    auto request = requestFor(server.endpoint() + LoopbackHub::filePath("o/r", "slow.bin"));
    std::stop_source cancellation;
    request.cancellation = cancellation.get_token();

    auto result = std::async(
        std::launch::async, [&] { return errorCodeOf([&] { client.download(request, dir.path() / "slow.bin"); }); });
    ASSERT_TRUE(server.waitUntilHeld());
    cancellation.request_stop();
    EXPECT_EQ(result.get(), UrlError::Code::cancelled);
}

TEST(HttpClient, redirectsAreFollowedOnlyToHttpsOrLoopback)
{
    LoopbackHub server;
    server.setReply("/target", { 200, "arrived", {} });
    server.setRedirect("/hop", "/target");
    server.setRedirect("/absolute", server.endpoint() + "/hop", 307);
    server.setRedirect("/plain", "http://10.0.0.1/target");
    server.setRedirect("/file", "file:///etc/passwd");
    server.setRedirect("/loop", "/loop");
    HttpClient client;

    auto followed = client.get(requestFor(server.endpoint() + "/absolute"));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.url, server.endpoint() + "/target");

    EXPECT_EQ(errorCodeOf([&] { client.get(requestFor(server.endpoint() + "/plain")); }), UrlError::Code::insecureUrl);
    EXPECT_EQ(errorCodeOf([&] { client.get(requestFor(server.endpoint() + "/file")); }), UrlError::Code::badUrl);
    EXPECT_EQ(
        errorCodeOf([&] { client.get(requestFor(server.endpoint() + "/loop")); }), UrlError::Code::tooManyRedirects);
    EXPECT_EQ(errorCodeOf([&] { client.get(requestFor("http://example.com/x")); }), UrlError::Code::insecureUrl);
    EXPECT_EQ(server.hits("/target"), 1);
}

TEST(HttpClient, theTokenGoesOnlyToItsOwnOrigin)
{
    LoopbackHub hub;
    LoopbackHub elsewhere;
    elsewhere.setReply("/file", { 200, "content", {} });
    hub.setRedirect("/file", elsewhere.endpoint() + "/file");
    HttpClient client;
    auto request = requestFor(hub.endpoint() + "/file");
    request.bearerToken = "secret-token";
    request.tokenOrigin = "http://127.0.0.1:" + std::to_string(hub.port());

    EXPECT_EQ(client.get(request).body, "content");
    ASSERT_EQ(hub.authorizations().size(), 1u);
    EXPECT_EQ(hub.authorizations()[0].second, "Bearer secret-token");
    ASSERT_EQ(elsewhere.authorizations().size(), 1u);
    EXPECT_EQ(elsewhere.authorizations()[0].second, "");
}

TEST(HttpClient, transportFailuresMapToUrlErrors)
{
    HttpClient client;
    int closedPort = 0;
    {
        LoopbackHub gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(errorCodeOf([&] { client.get(requestFor("http://127.0.0.1:" + std::to_string(closedPort) + "/")); }),
        UrlError::Code::cannotConnect);

    LoopbackHub server;
    server.setReply("/large", { 200, std::string(5000, 'x'), {} });
    auto request = requestFor(server.endpoint() + "/large");
    request.maxBodyBytes = 1000;
    EXPECT_EQ(errorCodeOf([&] { client.get(request); }), UrlError::Code::badServerResponse);
}

TEST(HttpClient, anUntrustedCertificateIsRefused)
{
    TempDir dir;
    auto cert = (dir.path() / "cert.pem").string();
    auto key = (dir.path() / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key
        + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the test rig needs the openssl command";
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid()) << "cannot start the TLS test server";
    server.Get(
        "/", [](const httplib::Request&, httplib::Response& response) { response.set_content("no", "text/plain"); });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });

    HttpClient client;
    auto code = errorCodeOf([&] { client.get(requestFor("https://127.0.0.1:" + std::to_string(port) + "/")); });
    server.stop();
    thread.join();
    EXPECT_EQ(code, UrlError::Code::secureConnectionFailed);
}
