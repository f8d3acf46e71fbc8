// AutostartLoginItem.h - the login item as a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/tavrin.desktop), the place every freedesktop session reads.
//
// Enabled means the file exists and is not marked `Hidden=true`. Registering writes the whole
// entry to a temporary file beside it and renames it into place, so a session never reads half an
// entry. Main thread only.
#pragma once

#include "Platform/Desktop/Session/LoginItem.h"

#include <filesystem>
#include <string>

namespace Platform::Desktop {

class AutostartLoginItem final : public LoginItem {
public:
    // `executable` is what the entry starts; `configHome` is the XDG config folder.
    AutostartLoginItem(std::filesystem::path executable, std::filesystem::path configHome);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    const std::filesystem::path& file() const { return m_file; }

    // The entry's text for `executable`. Throws std::runtime_error for a path an Exec key cannot
    // carry (control characters such as line breaks).
    static std::string desktopEntry(const std::filesystem::path& executable);
    // `path` as one quoted Exec argument, escaped by the desktop-entry quoting and string rules.
    static std::string quotedExecArgument(const std::string& path);
    // The Exec value that starts `path`: the quoted path, run through env when it holds a percent sign.
    static std::string execLine(const std::string& path);

private:
    std::filesystem::path m_executable;
    std::filesystem::path m_file;
};

} // namespace Platform::Desktop
