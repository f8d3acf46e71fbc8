// DesktopEntryNames.cpp - a small reader of the keys that name an application in a desktop entry.
#include "TavrinMac/Shell/DesktopEntryNames.h"

#include "Platform/Desktop/Workspace/RunningApplication.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace TavrinMac {

namespace {

    std::string lowerCased(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return text;
    }

    std::string trimmed(const std::string& text)
    {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return {};
        const auto last = text.find_last_not_of(" \t\r");
        return text.substr(first, last - first + 1);
    }

    std::vector<std::filesystem::path> splitFolders(const char* list, const char* fallback)
    {
        std::vector<std::filesystem::path> folders;
        std::stringstream stream(list && *list ? list : fallback);
        std::string folder;
        while (std::getline(stream, folder, ':')) {
            if (!folder.empty() && folder.front() == '/')
                folders.emplace_back(folder);
        }
        return folders;
    }

} // namespace

std::vector<std::filesystem::path> DesktopEntryNames::standardFolders()
{
    std::vector<std::filesystem::path> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
        folders.emplace_back(std::filesystem::path(home) / "applications");
    else if (const char* user = std::getenv("HOME"); user && *user == '/')
        folders.emplace_back(std::filesystem::path(user) / ".local/share/applications");
    for (const auto& data : splitFolders(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.push_back(data / "applications");
    return folders;
}

std::optional<DesktopEntryNames::Entry> DesktopEntryNames::parse(const std::string& text)
{
    std::stringstream lines(text);
    std::string line;
    bool inEntry = false;
    Entry entry;
    bool named = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Localised keys ("Name[de]") are left for the unlocalised one.
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "Name" && !value.empty()) {
            entry.name = value;
            named = true;
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if ((key == "NoDisplay" || key == "Hidden") && value == "true") {
            entry.hidden = true;
        }
    }
    if (!named)
        return std::nullopt;
    return entry;
}

DesktopEntryNames DesktopEntryNames::scan(const std::vector<std::filesystem::path>& folders)
{
    DesktopEntryNames names;
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator files(folder, error);
        if (error)
            continue;
        for (const auto& file : files) {
            if (file.path().extension() != ".desktop" || !file.is_regular_file(error))
                continue;
            const std::uintmax_t size = file.file_size(error);
            if (error || size > maximumFileSize)
                continue;
            std::ifstream stream(file.path(), std::ios::binary);
            std::string text(static_cast<std::size_t>(size), '\0');
            if (!stream.read(text.data(), static_cast<std::streamsize>(size)))
                continue;
            const std::optional<Entry> entry = parse(text);
            if (!entry || entry->hidden)
                continue;
            // emplace keeps the entry of an earlier folder.
            if (!entry->startupWMClass.empty())
                names.m_byWindowClass.emplace(lowerCased(entry->startupWMClass), entry->name);
            names.m_byFileName.emplace(lowerCased(file.path().stem().string()), entry->name);
        }
    }
    return names;
}

std::optional<std::string> DesktopEntryNames::name(const Platform::Desktop::RunningApplication& application) const
{
    for (const std::string& windowClass : { application.bundleIdentifier, application.instanceName }) {
        if (windowClass.empty())
            continue;
        if (auto found = m_byWindowClass.find(lowerCased(windowClass)); found != m_byWindowClass.end())
            return found->second;
    }
    for (const std::string& windowClass : { application.bundleIdentifier, application.instanceName }) {
        if (windowClass.empty())
            continue;
        const std::string key = lowerCased(windowClass);
        if (auto found = m_byFileName.find(key); found != m_byFileName.end())
            return found->second;
        // Reverse-domain file names: "org.gnome.gedit" for the class "Gedit".
        for (const auto& [stem, entryName] : m_byFileName) {
            if (stem.size() > key.size() && stem.compare(stem.size() - key.size(), key.size(), key) == 0
                && stem[stem.size() - key.size() - 1] == '.')
                return entryName;
        }
    }
    return std::nullopt;
}

} // namespace TavrinMac
