/*
 * Works out the per-user folders from environment variables first and from fixed places under
 * home() second, then appends one shared name for the application's own folders. Nothing is
 * cached, so a changed variable takes effect at the next call.
 */
#include "Platform/Foundation/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace Platform::Foundation::Paths {

namespace {

    // XDG says a relative value is invalid and must be ignored.
    std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback)
    {
        const char* value = std::getenv(name);
        if (value && *value && value[0] == '/')
            return value;
        return fallback;
    }

    constexpr const char* applicationFolder = "Tavrin";

} // namespace

std::filesystem::path home()
{
    // An empty HOME counts as unset and falls through to the user's password entry.
    if (const char* value = std::getenv("HOME"); value && *value)
        return value;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// With HOME=/home/u and XDG_CONFIG_HOME unset, empty or "conf", this gives /home/u/.config; with
// "/conf" it gives /conf.
std::filesystem::path configHome() { return fromEnvironment("XDG_CONFIG_HOME", home() / ".config"); }
std::filesystem::path dataHome() { return fromEnvironment("XDG_DATA_HOME", home() / ".local" / "share"); }
std::filesystem::path cacheHome() { return fromEnvironment("XDG_CACHE_HOME", home() / ".cache"); }

std::filesystem::path applicationConfig() { return configHome() / applicationFolder; }
std::filesystem::path applicationData() { return dataHome() / applicationFolder; }
std::filesystem::path applicationCache() { return cacheHome() / applicationFolder; }

} // namespace Platform::Foundation::Paths
