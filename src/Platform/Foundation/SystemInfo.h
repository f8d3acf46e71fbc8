// SystemInfo.h - facts about the machine: physical memory and the space left on a volume.
//
// `LinuxSystemInfo` asks the kernel at each call (sysconf, statvfs); any thread. Tests use
// Fakes/ScriptedSystemInfo.h. Disk queries touch the file system: keep them off the main thread where
// a slow (network) mount could stall it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Platform::Foundation {

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // Bytes of physical memory installed (0 when the kernel does not say).
    virtual std::uint64_t physicalMemoryBytes() const = 0;
    // Bytes an unprivileged process may still write on the volume holding `path` (the volume's
    // "available capacity"); nothing when the path cannot be queried.
    virtual std::optional<std::int64_t> availableDiskBytes(const std::filesystem::path& path) const = 0;
    // Free bytes on that volume, including the share reserved for the superuser.
    virtual std::optional<std::int64_t> freeDiskBytes(const std::filesystem::path& path) const = 0;
};

class LinuxSystemInfo final : public SystemInfo {
public:
    std::uint64_t physicalMemoryBytes() const override;
    std::optional<std::int64_t> availableDiskBytes(const std::filesystem::path& path) const override;
    std::optional<std::int64_t> freeDiskBytes(const std::filesystem::path& path) const override;

    static LinuxSystemInfo& shared();
};

} // namespace Platform::Foundation
