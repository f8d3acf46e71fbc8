// HttpRequest.h - what HttpClient is asked to fetch.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Http {

struct HttpRequest {
    std::string url;
    // Extra request headers ("Name", "value"); never put credentials here, use bearerToken.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent as "Authorization: Bearer ..." only to URLs whose origin equals tokenOrigin (see Url::origin),
    // so a redirect to another host never carries it. Never logged.
    std::optional<std::string> bearerToken;
    std::string tokenOrigin;
    // Stop requested: the transfer ends with UrlError::Cancelled. Any thread may request it.
    std::stop_token cancellation;
    // Whole-transfer limit; nothing means no limit (stalls still end after 60 s without data).
    std::optional<std::chrono::seconds> timeout;
    // Downloads only: asks for the body from this byte on ("Range"). A 206 answer starting there is
    // appended to the existing file; a 200 answer replaces the file; a 416, or a 206 starting elsewhere,
    // makes the client fetch the whole file again in its place.
    std::int64_t resumeOffset = 0;
    // Bodies kept in memory (get, and error bodies of downloads) larger than this fail the request.
    std::size_t maxBodyBytes = 64u * 1024u * 1024u;
};

} // namespace Platform::Http
