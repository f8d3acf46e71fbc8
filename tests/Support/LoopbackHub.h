// LoopbackHub.h - a small model hub on 127.0.0.1 for tests, started and stopped by the test itself.
//
// Serves repositories ("owner/name") with the hub's tree listing (paged when a page size is set, with
// Link rel="next") and file downloads under /<repo>/resolve/main/<path>, honouring "Range: bytes=N-"
// with 206 and Content-Range. Tests can replace any answer, count requests, read the Authorization and
// Range headers received, hold a file mid-body until released, cut a file's transfer part-way, and make
// a file's range answers misbehave.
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
    // How a file's download answers a request with a Range header (requests without one get the file).
    enum class RangeAnswer {
        honour, // 206 from the asked byte, with its Content-Range
        ignore, // 200 with the whole file
        wrongStart, // 206 whose Content-Range and body start one byte after the asked one
        unsatisfiable, // 416 with "Content-Range: bytes */<size>"
    };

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
    // The next download of this file announces the whole length, sends the body up to byte `bytes` of
    // the file and drops the connection; later downloads are whole again.
    void cutFile(const std::string& repo, const std::string& path, std::size_t bytes);
    void setRangeAnswer(const std::string& repo, const std::string& path, RangeAnswer answer);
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
    bool answerFile(
        const std::string& repo, const std::string& path, const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::map<std::string, std::string>> m_repos; // ordered paths give a stable listing
    std::map<std::string, Reply> m_replies;
    std::map<std::string, std::string> m_tokens; // gated repositories and the token each wants
    std::map<std::string, std::size_t> m_holds;
    std::map<std::string, std::size_t> m_cuts;
    std::map<std::string, RangeAnswer> m_rangeAnswers;
    std::size_t m_pageSize = 0;
    bool m_released = false;
    bool m_held = false;
    bool m_stopping = false;
    std::map<std::string, int> m_hits;
    std::vector<std::pair<std::string, std::string>> m_authorizations;
    std::vector<std::pair<std::string, std::string>> m_ranges;
};

} // namespace Tavrin::Testing
