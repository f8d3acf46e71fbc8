// LoopbackHub.h - a small model hub on 127.0.0.1 for tests, started and stopped by the test itself.
//
// Serves repositories ("owner/name") with the hub's tree listing (paged when a page size is set, with
// Link rel="next") and file downloads under /<repo>/resolve/main/<path>. Tests can replace any answer,
// count requests, read the Authorization headers received, and hold a file mid-body until released.
// The port is chosen by the OS. The constructor throws std::runtime_error when it cannot start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace Tavrin::Testing {

class LoopbackHub {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    LoopbackHub();
    ~LoopbackHub();
    LoopbackHub(const LoopbackHub&) = delete;
    LoopbackHub& operator=(const LoopbackHub&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string endpoint() const;

    void addFile(const std::string& repo, const std::string& path, std::string content);
    // Entries per listing page; 0 (the default) answers every listing in one page.
    void setPageSize(std::size_t entries);
    // Answers every request for this exact URL path (decoded, no query) with `reply`, sent chunked and
    // whole (a Range header is ignored).
    void setReply(const std::string& urlPath, Reply reply);
    // Answers a file's download with a redirect to `location`.
    void setRedirect(const std::string& urlPath, const std::string& location, int status = 302);
    // Sends the first `bytes` of this file's body, then holds until release() or the client leaves.
    void holdFile(const std::string& repo, const std::string& path, std::size_t bytes);
    void release();
    // Serves every file in full again.
    void clearHolds();
    // Waits until a held body reached its hold point; false after `limit`.
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(20));

    static std::string filePath(const std::string& repo, const std::string& path);
    static std::string listingPath(const std::string& repo);

    // Gates `repo` as the hub gates a model whose conditions must be accepted: its listing and files are
    // answered only to "Authorization: Bearer <token>"; without the header the answer is 401, with another
    // token 403.
    void requireToken(const std::string& repo, const std::string& token);

    // Requests received for this URL path (decoded, without query).
    int hits(const std::string& urlPath) const;
    // Authorization header of every request, in order ("" when absent), with its URL path.
    std::vector<std::pair<std::string, std::string>> authorizations() const;
    // Range header of every request that had one, with its URL path.
    std::vector<std::pair<std::string, std::string>> ranges() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    // The repository a listing or file path names, or "".
    static std::string repositoryOf(const std::string& urlPath);
    bool answerListing(const std::string& repo, const httplib::Request& request, httplib::Response& response);
    bool answerFile(const std::string& repo, const std::string& path, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::map<std::string, std::string>> m_repos; // ordered paths give a stable listing
    std::map<std::string, Reply> m_replies;
    std::map<std::string, std::string> m_tokens; // gated repositories and the token each wants
    std::map<std::string, std::size_t> m_holds;
    std::size_t m_pageSize = 0;
    bool m_released = false;
    bool m_held = false;
    bool m_stopping = false;
    std::map<std::string, int> m_hits;
    std::vector<std::pair<std::string, std::string>> m_authorizations;
    std::vector<std::pair<std::string, std::string>> m_ranges;
};

} // namespace Tavrin::Testing
