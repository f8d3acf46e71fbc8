// ScopedModelCache.h - points the speech-model cache at a fresh temporary folder for one test and puts the
// environment back as it was afterwards.
#pragma once

#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace Tavrin::Testing {

class ScopedModelCache {
public:
    // HALVO_CACHE_DIR names the folder; HALVO_ASR_CACHE_DIR, which would take precedence, is cleared.
    ScopedModelCache()
        : m_previousCache(variable("HALVO_CACHE_DIR"))
        , m_previousAsrCache(variable("HALVO_ASR_CACHE_DIR"))
    {
        ::setenv("HALVO_CACHE_DIR", m_folder.path().c_str(), 1);
        ::unsetenv("HALVO_ASR_CACHE_DIR");
    }
    ~ScopedModelCache()
    {
        restore("HALVO_CACHE_DIR", m_previousCache);
        restore("HALVO_ASR_CACHE_DIR", m_previousAsrCache);
    }
    ScopedModelCache(const ScopedModelCache&) = delete;
    ScopedModelCache& operator=(const ScopedModelCache&) = delete;

    const std::filesystem::path& path() const { return m_folder.path(); }
    // Where the hub client keeps `repository` ("owner/name") inside the cache.
    std::filesystem::path modelFolder(const std::string& repository) const
    {
        return m_folder.path() / "halvo-speech/models" / repository;
    }

private:
    static std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    TemporaryFolder m_folder;
    std::optional<std::string> m_previousCache;
    std::optional<std::string> m_previousAsrCache;
};

} // namespace Tavrin::Testing
