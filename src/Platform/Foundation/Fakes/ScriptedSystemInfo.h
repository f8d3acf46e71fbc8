// ScriptedSystemInfo.h - the SystemInfo fake: answers with set values and records the paths it was asked
// about. For single-threaded tests.
#pragma once

#include "Platform/Foundation/SystemInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace Platform::Foundation {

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
