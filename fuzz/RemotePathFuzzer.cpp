// RemotePathFuzzer.cpp - arbitrary text as a file name from a remote listing: the checks that guard the
// download folder agree with each other, and whatever they accept lands strictly inside the folder.
#include "AudioCommon/Loading/DownloadError.h"
#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "Platform/Hub/RemotePath.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

bool hasControlCharacter(std::string_view text)
{
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace RemotePath = Platform::Hub::RemotePath;
    namespace Downloader = AudioCommon::HuggingFaceDownloader;
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = "/models/owner/name";

    const bool safe = RemotePath::isSafe(name);
    const auto joined = RemotePath::join(folder, name);
    if (joined.has_value() != safe)
        __builtin_trap();
    if (joined && (!RemotePath::isInside(folder, *joined) || *joined == folder))
        __builtin_trap();

    const std::string shown = RemotePath::printable(name);
    if (hasControlCharacter(shown) || (!hasControlCharacter(name) && shown != name))
        __builtin_trap();

    try {
        const std::string plain = Downloader::validateRemoteFileName(name);
        // A plain file name is also a safe remote path.
        if (plain != name || !safe)
            __builtin_trap();
    } catch (const AudioCommon::DownloadError&) {
    }
    try {
        const std::filesystem::path destination = Downloader::safeDestination(name, folder);
        if (!RemotePath::isInside(folder, destination.lexically_normal()))
            __builtin_trap();
    } catch (const AudioCommon::DownloadError&) {
    }
    return 0;
}
