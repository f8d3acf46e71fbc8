// ResultWriting.cpp - timestamps, cues and the write-aside-then-rename file writer.
#include "Ventriq/Writers/ResultWriting.h"

#include "CorvaneCore/SupportUtilities.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using CorvaneCore::resolveAbsolutePath;

namespace Ventriq {

namespace {

    // Converting a float outside the range of int is undefined, so the limits are checked before
    // the cast. NaN and both infinities give 0. The upper test needs >=, since INT_MAX as a float
    // rounds up to 2147483648, which no longer fits.
    int truncated(float value)
    {
        if (!std::isfinite(value))
            return 0;
        if (value >= static_cast<float>(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (value <= static_cast<float>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return static_cast<int>(value);
    }

    std::string fileURL(const std::filesystem::path& path)
    {
        static const char hex[] = "0123456789ABCDEF";
        std::string url = "file://";
        for (unsigned char byte : path.string()) {
            bool plain = std::isalnum(byte)
                || std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(byte)) != std::string_view::npos;
            if (plain) {
                url += static_cast<char>(byte);
            } else {
                url += '%';
                url += hex[byte >> 4];
                url += hex[byte & 0x0F];
            }
        }
        return url;
    }

    // Reads errno when it runs, so callers that clean up first must save and restore it.
    [[noreturn]] void throwSystemError(const std::string& what)
    {
        throw std::system_error(errno, std::generic_category(), what);
    }

} // namespace

std::string ResultWriting::formatTimestamp(float seconds, bool forceHours, std::string_view separator) const
{
    // For 3661.5 the hours are 1, the remainder 61.5 gives 1 minute, the seconds modulo 60 are 1.5
    // and give 1, and the fraction gives 500: "01:01:01", the separator, "500".
    int hours = truncated(seconds / 3600.0f);
    int minutes = truncated(std::fmod(seconds, 3600.0f) / 60.0f);
    int secs = truncated(std::fmod(seconds, 60.0f));
    int milliseconds = truncated((seconds - std::floor(seconds)) * 1000.0f);
    char head[64];
    char tail[16];
    if (forceHours || hours >= 1)
        std::snprintf(head, sizeof head, "%02d:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(head, sizeof head, "%02d:%02d", minutes, secs);
    std::snprintf(tail, sizeof tail, "%03d", milliseconds);
    return std::string(head) + std::string(separator) + tail;
}

std::string ResultWriting::srtCue(std::int64_t index, float start, float end, std::string_view text) const
{
    return std::to_string(index) + "\n" + formatTimestamp(start, true, ",") + " --> " + formatTimestamp(end, true, ",")
        + "\n" + std::string(text) + "\n\n";
}

std::string ResultWriting::vttCue(float start, float end, std::string_view text) const
{
    return formatTimestamp(start, false, ".") + " --> " + formatTimestamp(end, false, ".") + "\n" + std::string(text)
        + "\n\n";
}

std::string ResultWriting::writeFile(
    const std::string& fileName, std::string_view extension, std::string_view contents) const
{
    const std::filesystem::path folder = resolveAbsolutePath(outputDir());
    const std::filesystem::path target = (folder / (fileName + std::string(extension))).lexically_normal();
    // The temporary name lies in the target's own folder, because rename() cannot move a file
    // between file systems.
    std::string aside = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();

    // mkstemp() replaces the X characters in place, so from here on aside names the file that was
    // created.
    int descriptor = ::mkstemp(aside.data());
    if (descriptor < 0)
        throwSystemError("Cannot create a file in " + folder.string());
    auto discard = [&] {
        ::close(descriptor);
        ::unlink(aside.c_str());
    };
    std::size_t written = 0;
    // write() may take fewer bytes than offered, so the loop goes on from the count reached so
    // far.
    while (written < contents.size()) {
        ssize_t count = ::write(descriptor, contents.data() + written, contents.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            int saved = errno ? errno : EIO;
            discard();
            errno = saved;
            throwSystemError("Cannot write " + target.string());
        }
        written += static_cast<std::size_t>(count);
    }
    // mkstemp() creates the file for its owner alone, hence the wider mode. The fsync() comes
    // before the rename so that the new name does not reach the disk ahead of its contents.
    if (::fchmod(descriptor, 0644) != 0 || ::fsync(descriptor) != 0) {
        int saved = errno;
        discard();
        errno = saved;
        throwSystemError("Cannot write " + target.string());
    }
    // discard() is not used from here on: the descriptor has been given up, and closing it again
    // could hit one that another thread has since opened.
    if (::close(descriptor) != 0) {
        int saved = errno;
        ::unlink(aside.c_str());
        errno = saved;
        throwSystemError("Cannot write " + target.string());
    }
    if (::rename(aside.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(aside.c_str());
        errno = saved;
        throwSystemError("Cannot replace " + target.string());
    }
    return fileURL(target);
}

} // namespace Ventriq
