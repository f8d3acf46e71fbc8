// RemoteFile.h - one file of a Whisper model variant as the model hub lists it.
#pragma once

#include <cstdint>
#include <string>

namespace TavrinMac {

struct RemoteFile {
    std::string path; // repository path, starting with the variant folder; checked as safe
    std::string relativePath; // the same path without the variant folder and its slash
    std::int64_t size = 0; // expected size in bytes (never negative)

    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

} // namespace TavrinMac
