#include "Platform/Foundation/SystemInfo.h"

#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform::Foundation {

namespace {

    std::optional<std::int64_t> blocksToBytes(unsigned long long blocks, unsigned long long blockSize)
    {
        constexpr auto maximum = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
        if (blockSize != 0 && blocks > maximum / blockSize)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(blocks * blockSize);
    }

} // namespace

std::uint64_t LinuxSystemInfo::physicalMemoryBytes() const
{
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::int64_t> LinuxSystemInfo::availableDiskBytes(const std::filesystem::path& path) const
{
    struct statvfs info { };
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return blocksToBytes(info.f_bavail, info.f_frsize);
}

std::optional<std::int64_t> LinuxSystemInfo::freeDiskBytes(const std::filesystem::path& path) const
{
    struct statvfs info { };
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return blocksToBytes(info.f_bfree, info.f_frsize);
}

LinuxSystemInfo& LinuxSystemInfo::shared()
{
    static LinuxSystemInfo instance;
    return instance;
}

} // namespace Platform::Foundation
