// HttpClient.h - blocking HTTP GET and downloads over libcurl.
//
// Threads: every call blocks until the transfer ends, so callers run it off the main thread (a worker
// or a transfer thread of their own). One client may be used from several threads at once; each call
// has its own connection state. Progress callbacks run on the calling (transfer) thread.
//
// Rules that hold for every request: TLS peer and host verification are always on; only https is
// requested, except plain http to a loopback address (local test servers); redirects (at most 10) are
// followed only to URLs allowed by the same rule; the bearer token goes only to its own origin.
#pragma once

#include "Platform/Http/HttpRequest.h"
#include "Platform/Http/HttpResponse.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace Platform::Http {

class HttpClient {
public:
    // Bytes in the file so far and the expected total when the server announced it.
    using ProgressCallback = std::function<void(std::int64_t written, std::optional<std::int64_t> expected)>;

    HttpClient();

    // Fetches the URL with its body in memory. Any HTTP status is a response; transport failures,
    // refused URLs, cancellation and bodies above maxBodyBytes throw UrlError.
    HttpResponse get(const HttpRequest& request) const;

    // Fetches the URL into `file` (created or truncated, or appended to when request.resumeOffset is
    // honoured with a 206 whose Content-Range starts there) when the final status is 2xx; other statuses
    // leave the file untouched and keep their body in memory. A resumed request that the server cannot
    // continue (416, or a 206 starting elsewhere) is sent again without Range and replaces the file; a
    // 206 starting elsewhere than asked otherwise fails with BadServerResponse. Throws UrlError as get() does and
    // std::filesystem::filesystem_error when the file cannot be written. A failed or cancelled
    // transfer may leave a partial file behind; the caller owns it.
    HttpResponse download(
        const HttpRequest& request, const std::filesystem::path& file, const ProgressCallback& progress = {}) const;

private:
    // `rangeRefused`, when given, is set (and an empty response returned) instead of failing when a resumed
    // download's 206 starts elsewhere.
    HttpResponse perform(const HttpRequest& request, const std::filesystem::path* file,
        const ProgressCallback* progress, bool* rangeRefused) const;
};

} // namespace Platform::Http
