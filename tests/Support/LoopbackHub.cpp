#include "Support/LoopbackHub.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <stdexcept>

namespace Tavrin::Testing {

LoopbackHub::LoopbackHub()
    : m_server(std::make_unique<httplib::Server>())
{
    m_server->Get(
        ".*", [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("LoopbackHub: cannot bind a port on 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // listen_after_bind() marks the server running before it accepts; the socket already queues connects.
    for (int i = 0; i < 2000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server->is_running()) {
        m_server->stop();
        m_thread.join();
        throw std::runtime_error("LoopbackHub: the server did not start");
    }
}

LoopbackHub::~LoopbackHub()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackHub::endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string LoopbackHub::filePath(const std::string& repo, const std::string& path)
{
    return "/" + repo + "/resolve/main/" + path;
}

std::string LoopbackHub::listingPath(const std::string& repo) { return "/api/models/" + repo + "/tree/main"; }

void LoopbackHub::addFile(const std::string& repo, const std::string& path, std::string content)
{
    std::lock_guard lock(m_mutex);
    m_repos[repo][path] = std::move(content);
}

void LoopbackHub::requireToken(const std::string& repo, const std::string& token)
{
    std::lock_guard lock(m_mutex);
    m_tokens[repo] = token;
}

std::string LoopbackHub::repositoryOf(const std::string& path)
{
    static const std::string listingPrefix = "/api/models/";
    static const std::string listingSuffix = "/tree/main";
    if (path.starts_with(listingPrefix) && path.ends_with(listingSuffix))
        return path.substr(listingPrefix.size(), path.size() - listingPrefix.size() - listingSuffix.size());
    auto marker = path.find("/resolve/main/");
    if (marker != std::string::npos && marker > 1)
        return path.substr(1, marker - 1);
    return {};
}

void LoopbackHub::setPageSize(std::size_t entries)
{
    std::lock_guard lock(m_mutex);
    m_pageSize = entries;
}

void LoopbackHub::setReply(const std::string& urlPath, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[urlPath] = std::move(reply);
}

void LoopbackHub::setRedirect(const std::string& urlPath, const std::string& location, int status)
{
    setReply(urlPath, Reply { status, "", { { "Location", location } } });
}

void LoopbackHub::holdFile(const std::string& repo, const std::string& path, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_holds[filePath(repo, path)] = bytes;
    m_released = false;
    m_held = false;
}

void LoopbackHub::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

void LoopbackHub::cutFile(const std::string& repo, const std::string& path, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_cuts[filePath(repo, path)] = bytes;
}

void LoopbackHub::setRangeAnswer(const std::string& repo, const std::string& path, RangeAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_rangeAnswers[filePath(repo, path)] = answer;
}

void LoopbackHub::clearHolds()
{
    {
        std::lock_guard lock(m_mutex);
        m_holds.clear();
        m_released = true;
    }
    m_changed.notify_all();
}

std::vector<std::pair<std::string, std::string>> LoopbackHub::ranges() const
{
    std::lock_guard lock(m_mutex);
    return m_ranges;
}

bool LoopbackHub::waitUntilHeld(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_held; });
}

int LoopbackHub::hits(const std::string& urlPath) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_hits.find(urlPath);
    return found == m_hits.end() ? 0 : found->second;
}

std::vector<std::pair<std::string, std::string>> LoopbackHub::authorizations() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizations;
}

void LoopbackHub::handle(const httplib::Request& request, httplib::Response& response)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_hits[request.path];
        m_authorizations.emplace_back(request.path, request.get_header_value("Authorization"));
        if (request.has_header("Range"))
            m_ranges.emplace_back(request.path, request.get_header_value("Range"));
        if (auto found = m_replies.find(request.path); found != m_replies.end()) {
            response.status = found->second.status;
            for (const auto& [name, value] : found->second.headers)
                response.set_header(name, value);
            // Sent chunked, so the server sends the body as given even to a range request.
            auto body = std::make_shared<std::string>(found->second.body);
            response.set_chunked_content_provider(
                "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size())
                        sink.write(body->data() + offset, body->size() - offset);
                    else
                        sink.done();
                    return true;
                });
            return;
        }
        if (auto gate = m_tokens.find(repositoryOf(request.path)); gate != m_tokens.end()) {
            const std::string authorization = request.get_header_value("Authorization");
            if (authorization != "Bearer " + gate->second) {
                response.status = authorization.empty() ? 401 : 403;
                response.set_content(authorization.empty()
                        ? "Access to model " + gate->first + " is restricted. You must be authenticated to access it."
                        : "Access to model " + gate->first + " is restricted and you are not in the authorized list.",
                    "text/plain");
                return;
            }
        }
    }
    const std::string& path = request.path;
    static const std::string listingPrefix = "/api/models/";
    static const std::string listingSuffix = "/tree/main";
    if (path.starts_with(listingPrefix) && path.ends_with(listingSuffix)) {
        auto repo = path.substr(listingPrefix.size(), path.size() - listingPrefix.size() - listingSuffix.size());
        if (answerListing(repo, request, response))
            return;
    }
    auto marker = path.find("/resolve/main/");
    if (marker != std::string::npos && marker > 1) {
        if (answerFile(path.substr(1, marker - 1), path.substr(marker + 14), request, response))
            return;
    }
    response.status = 404;
    response.set_content("{\"error\":\"not found\"}", "application/json");
}

bool LoopbackHub::answerListing(const std::string& repo, const httplib::Request& request, httplib::Response& response)
{
    std::lock_guard lock(m_mutex);
    auto found = m_repos.find(repo);
    if (found == m_repos.end())
        return false;
    // Folders first as the hub does, each once, then the files in path order.
    nlohmann::json entries = nlohmann::json::array();
    std::set<std::string> folders;
    for (const auto& [path, content] : found->second) {
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (folders.insert(path.substr(0, slash)).second)
                entries.push_back({ { "type", "directory" }, { "path", path.substr(0, slash) }, { "size", 0 } });
        }
    }
    for (const auto& [path, content] : found->second)
        entries.push_back({ { "type", "file" }, { "path", path }, { "size", content.size() } });

    std::size_t start = request.has_param("cursor") ? std::stoul(request.get_param_value("cursor")) : 0;
    std::size_t count = m_pageSize == 0 ? entries.size() : m_pageSize;
    nlohmann::json page = nlohmann::json::array();
    for (std::size_t i = start; i < entries.size() && i < start + count; ++i)
        page.push_back(entries[i]);
    if (start + count < entries.size()) {
        response.set_header("Link",
            "<" + endpoint() + listingPath(repo) + "?recursive=true&cursor=" + std::to_string(start + count)
                + ">; rel=\"next\"");
    }
    response.status = 200;
    response.set_content(page.dump(), "application/json");
    return true;
}

namespace {

    // The first byte of "bytes=N-", or nothing for any other Range.
    std::optional<std::size_t> rangeStart(const httplib::Request& request)
    {
        const std::string range = request.get_header_value("Range");
        if (!range.starts_with("bytes=") || !range.ends_with("-") || range.size() < 8)
            return std::nullopt;
        try {
            return std::stoull(range.substr(6, range.size() - 7));
        } catch (...) {
            return std::nullopt;
        }
    }

    // Sends `body` as it stands, chunked, so the server applies no range of its own.
    void sendAsIs(httplib::Response& response, int status, std::string body,
        const std::vector<std::pair<std::string, std::string>>& headers)
    {
        response.status = status;
        for (const auto& [name, value] : headers)
            response.set_header(name, value);
        auto shared = std::make_shared<std::string>(std::move(body));
        response.set_chunked_content_provider(
            "application/octet-stream", [shared](std::size_t offset, httplib::DataSink& sink) {
                if (offset < shared->size())
                    sink.write(shared->data() + offset, shared->size() - offset);
                else
                    sink.done();
                return true;
            });
    }

} // namespace

bool LoopbackHub::answerFile(
    const std::string& repo, const std::string& path, const httplib::Request& request, httplib::Response& response)
{
    std::string content;
    std::optional<std::size_t> hold;
    std::optional<std::size_t> cut;
    RangeAnswer rangeAnswer = RangeAnswer::honour;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_repos.find(repo);
        if (found == m_repos.end())
            return false;
        auto file = found->second.find(path);
        if (file == found->second.end())
            return false;
        content = file->second;
        const std::string key = filePath(repo, path);
        if (auto held = m_holds.find(key); held != m_holds.end())
            hold = held->second;
        if (auto planned = m_cuts.find(key); planned != m_cuts.end()) {
            cut = planned->second;
            m_cuts.erase(planned);
        }
        if (auto answer = m_rangeAnswers.find(key); answer != m_rangeAnswers.end())
            rangeAnswer = answer->second;
    }
    const std::string size = std::to_string(content.size());
    if (std::optional<std::size_t> start = rangeStart(request); start && rangeAnswer != RangeAnswer::honour) {
        switch (rangeAnswer) {
        case RangeAnswer::ignore:
            sendAsIs(response, 200, std::move(content), {});
            return true;
        case RangeAnswer::wrongStart: {
            const std::size_t from = std::min(*start + 1, content.size());
            sendAsIs(response, 206, content.substr(from),
                { { "Content-Range",
                    "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/" + size } });
            return true;
        }
        case RangeAnswer::unsatisfiable:
            sendAsIs(response, 416, "", { { "Content-Range", "bytes */" + size } });
            return true;
        case RangeAnswer::honour:
            break;
        }
    }
    if (cut) {
        // The length announced is the file's (or the asked part's); the connection goes at the cut.
        auto body = std::make_shared<std::string>(std::move(content));
        const std::size_t cutAt = std::min(*cut, body->size());
        response.set_content_provider(body->size(), "application/octet-stream",
            [body, cutAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= cutAt)
                    return false;
                sink.write(body->data() + offset, std::min(length, cutAt - offset));
                return true;
            });
        return true;
    }
    // The status stays unset so the server answers a range request with 206 itself.
    if (!hold) {
        response.set_content(content, "application/octet-stream");
        return true;
    }
    auto body = std::make_shared<std::string>(std::move(content));
    std::size_t holdAt = std::min(*hold, body->size());
    response.set_content_provider(body->size(), "application/octet-stream",
        [this, body, holdAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset < holdAt) {
                sink.write(body->data() + offset, std::min(length, holdAt - offset));
                return true;
            }
            std::unique_lock lock(m_mutex);
            if (!m_held) {
                m_held = true;
                m_changed.notify_all();
            }
            while (!m_released && !m_stopping) {
                m_changed.wait_for(lock, std::chrono::milliseconds(20));
                if (!sink.is_writable())
                    return false; // the client went away (cancelled)
            }
            if (m_stopping)
                return false;
            lock.unlock();
            sink.write(body->data() + offset, std::min(length, body->size() - offset));
            return true;
        });
    return true;
}

} // namespace Tavrin::Testing
