// SystemInfo.h - facts about the machine: physical memory and the space left on a volume.
//
// `LinuxSystemInfo` asks the kernel at each call (sysconf, statvfs); `ScriptedSystemInfo` is the
// fake that answers with set values and records the paths it was asked about. Any thread for the
// real one; the fake is for single-threaded tests. Disk queries touch the file system: keep them
// off the main thread where a slow (network) mount could stall it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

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

class ScriptedSystemInfo final : public SystemInfo {
public:
    std::uint64_t memoryBytes = 16'000'000'000;
    std::optional<std::int64_t> availableBytes = 100'000'000'000;
    std::optional<std::int64_t> freeBytes = 100'000'000'000;

    std::uint64_t physicalMemoryBytes() const override { return memoryBytes; }
    std::optional<std::int64_t> availableDiskBytes(const std::filesystem::path& path) const override
    {
        m_queriedPaths.push_back(path);
        return availableBytes;
    }
    std::optional<std::int64_t> freeDiskBytes(const std::filesystem::path& path) const override
    {
        m_queriedPaths.push_back(path);
        return freeBytes;
    }

    // Every path asked about, in order.
    const std::vector<std::filesystem::path>& queriedPaths() const { return m_queriedPaths; }

private:
    mutable std::vector<std::filesystem::path> m_queriedPaths;
};

} // namespace Platform::Foundation
