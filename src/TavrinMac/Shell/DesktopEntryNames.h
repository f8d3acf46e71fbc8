// DesktopEntryNames.h - the names applications give themselves in their desktop entries (the
// applications/*.desktop files of the XDG data folders), found by window class, for "Pasted into ".
//
// scan() reads the disk: run it off the main thread and hand the result over. Lookups are in memory and
// may run anywhere the object is not being changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Desktop {
struct RunningApplication;
}

namespace TavrinMac {

class DesktopEntryNames {
public:
    // Files larger than this are not desktop entries.
    static constexpr std::uintmax_t maximumFileSize = 256 * 1024;

    // The folders the desktop looks in, most important first: $XDG_DATA_HOME/applications (else
    // ~/.local/share/applications), then each of $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> standardFolders();
    // Reads every *.desktop file of `folders` (an entry of an earlier folder wins). Unreadable files and
    // folders are skipped. Blocks on the disk.
    static DesktopEntryNames scan(const std::vector<std::filesystem::path>& folders);

    // The entry's Name for the window: the entry whose StartupWMClass is the window class, else the one
    // whose file is named after the class or the instance (compared without case); none when no entry
    // fits or it is hidden.
    std::optional<std::string> name(const Platform::Desktop::RunningApplication& application) const;

    // One entry's [Desktop Entry] Name, StartupWMClass and whether it is hidden (NoDisplay or Hidden).
    struct Entry {
        std::string name;
        std::string startupWMClass;
        bool hidden = false;
    };
    static std::optional<Entry> parse(const std::string& text);

private:
    // Lower-cased StartupWMClass -> name, and lower-cased file stem -> name.
    std::map<std::string, std::string> m_byWindowClass;
    std::map<std::string, std::string> m_byFileName;
};

} // namespace TavrinMac
