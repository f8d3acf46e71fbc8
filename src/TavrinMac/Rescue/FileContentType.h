// FileContentType.h - a kind of file offered in a save panel: its media type and file name extension.
#pragma once

#include <string>

namespace TavrinMac {

struct FileContentType {
    std::string mediaType; // "audio/x-wav"
    std::string filenameExtension; // "wav", without the dot

    static FileContentType wav() { return { "audio/x-wav", "wav" }; }

    friend bool operator==(const FileContentType&, const FileContentType&) = default;
};

} // namespace TavrinMac
