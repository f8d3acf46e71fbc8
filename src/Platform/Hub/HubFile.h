// HubFile.h - one file of a repository listing.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Hub {

struct HubFile {
    std::string path; // repository path, "/"-separated, already checked by RemotePath
    std::int64_t size = 0; // the large-file size when the listing has one, else the stored size
    friend bool operator==(const HubFile&, const HubFile&) = default;
};

} // namespace Platform::Hub
