// Paths.h - the per-user folders (XDG base directories) that stand in for Application Support,
// Caches and the preferences domain. Pure functions of the environment; any thread.
#pragma once

#include <filesystem>

namespace Platform::Foundation {

namespace Paths {

    // $HOME, else the password database entry of the current user.
    std::filesystem::path home();
    // $XDG_CONFIG_HOME or ~/.config
    std::filesystem::path configHome();
    // $XDG_DATA_HOME or ~/.local/share ("Application Support")
    std::filesystem::path dataHome();
    // $XDG_CACHE_HOME or ~/.cache ("Caches")
    std::filesystem::path cacheHome();

    // The application's own folders: <base>/Tavrin. Not created here.
    std::filesystem::path applicationConfig();
    std::filesystem::path applicationData();
    std::filesystem::path applicationCache();

} // namespace Paths

} // namespace Platform::Foundation
