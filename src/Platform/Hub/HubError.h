// HubError.h - failures of the model-hub client other than transport errors (those are Http::UrlError).
#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Hub {

class HubError : public std::runtime_error {
public:
    enum class Kind {
        // The hub answered with a status outside 2xx; status() holds it.
        requestFailed,
        invalidRepositoryId,
        // A listing entry whose path could leave the download folder; path() holds it.
        unsafeRemotePath,
        // The listing is not the expected JSON, or its pages do not chain properly.
        invalidListing,
        // The sizes of the requested files add up beyond 64 bits.
        sizeOverflow,
        // A downloaded file's length differs from the listing; path() holds it.
        sizeMismatch,
    };

    HubError(Kind kind, const std::string& message, std::string path = {}, long status = 0)
        : std::runtime_error(message)
        , m_kind(kind)
        , m_path(std::move(path))
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    long status() const { return m_status; }

private:
    Kind m_kind;
    std::string m_path;
    long m_status;
};

} // namespace Platform::Hub
