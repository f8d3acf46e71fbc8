// RemoteFile.h - one file of a Whisper repository (or of one of its folders) as the model hub lists it.
#pragma once

#include <cstdint>
#include <string>

namespace TavrinMac {

struct RemoteFile {
    std::string path; // repository path, starting with the listed folder when there is one; checked as safe
    std::string relativePath; // the same path without the listed folder and its slash
    std::int64_t size = 0; // expected size in bytes (never negative)

    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

} // namespace TavrinMac
