// AutostartLoginItem.cpp - writing, reading and removing the autostart desktop entry.
#include "Platform/Desktop/Session/AutostartLoginItem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::Desktop {

namespace {

    std::runtime_error fileError(const std::string& what, const std::filesystem::path& file, int error)
    {
        return std::runtime_error(what + " " + file.string() + ": " + std::strerror(error));
    }

    std::string trimmedAutostart(std::string text)
    {
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

    // Whether the entry's main group says Hidden=true.
    bool isHiddenEntry(std::istream& in)
    {
        std::string line;
        bool inMainGroup = false;
        while (std::getline(in, line)) {
            line = trimmedAutostart(line);
            if (line.empty() || line[0] == '#')
                continue;
            if (line[0] == '[') {
                inMainGroup = line == "[Desktop Entry]";
                continue;
            }
            const auto equals = line.find('=');
            if (!inMainGroup || equals == std::string::npos)
                continue;
            if (trimmedAutostart(line.substr(0, equals)) == "Hidden")
                return trimmedAutostart(line.substr(equals + 1)) == "true";
        }
        return false;
    }

    void writeAll(int fd, const std::string& text, const std::filesystem::path& file)
    {
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw fileError("Could not write", file, errno);
            }
            written += std::size_t(n);
        }
    }

} // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path executable, std::filesystem::path configHome)
    : m_executable(std::move(executable))
    , m_file(std::move(configHome) / "autostart" / "tavrin.desktop")
{
}

LoginItem::Status AutostartLoginItem::status() const
{
    std::ifstream in(m_file);
    if (!in)
        return Status::notRegistered;
    return isHiddenEntry(in) ? Status::notRegistered : Status::enabled;
}

std::string AutostartLoginItem::quotedExecArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw std::runtime_error("The application's path holds a control character; it cannot start at login.");
        switch (c) {
        // Inside double quotes these four take a backslash; the backslash itself is then written
        // twice by the string rule, which applies first when the file is read.
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            quoted += "\\\\\\\\";
            break;
        // Field codes start with a percent sign; a literal one is doubled.
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string AutostartLoginItem::execLine(const std::string& path)
{
    // Session launchers look the program up before they turn "%%" back into "%", so a path with a
    // percent sign is never found as the program itself; env finds it after the expansion.
    if (path.find('%') != std::string::npos)
        return "env " + quotedExecArgument(path);
    return quotedExecArgument(path);
}

std::string AutostartLoginItem::desktopEntry(const std::filesystem::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrin\n"
           "Comment=Local, private dictation\n"
           "Exec="
        + execLine(executable.string())
        + "\n"
          "Terminal=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

void AutostartLoginItem::registerItem()
{
    const std::string text = desktopEntry(m_executable);
    const std::filesystem::path folder = m_file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("Could not create " + folder.string() + ": " + error.message());

    std::string pattern = (folder / ".tavrin.desktop.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw fileError("Could not create a file in", folder, errno);
    const std::filesystem::path temporary(name.data());
    try {
        writeAll(fd, text, temporary);
        if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
            throw fileError("Could not write", temporary, errno);
        if (::close(fd) != 0) {
            const int closeError = errno;
            ::unlink(temporary.c_str());
            throw fileError("Could not write", temporary, closeError);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), m_file.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        throw fileError("Could not write", m_file, renameError);
    }
}

void AutostartLoginItem::unregisterItem()
{
    if (::unlink(m_file.c_str()) != 0 && errno != ENOENT)
        throw fileError("Could not remove", m_file, errno);
}

} // namespace Platform::Desktop
