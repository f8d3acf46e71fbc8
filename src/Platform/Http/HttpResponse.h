// HttpResponse.h - status, headers and body of the last response of a request (after redirects).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Http {

struct HttpResponse {
    long status = 0;
    std::string url; // the URL that answered, after redirects
    std::vector<std::pair<std::string, std::string>> headers;
    // The body when kept in memory; empty for a download that went to a file.
    std::string body;
    // Length of the downloaded file: bytes received, plus the kept part when a resume was honoured.
    std::int64_t bytesWritten = 0;

    bool isSuccess() const { return status >= 200 && status < 300; }
    // First header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

} // namespace Platform::Http
