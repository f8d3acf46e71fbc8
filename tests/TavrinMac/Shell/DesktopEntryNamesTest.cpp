// DesktopEntryNamesTest.cpp - an application's name from its desktop entry, by window class.
#include "TavrinMac/Shell/DesktopEntryNames.h"

#include "Platform/Desktop/Workspace/RunningApplication.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TavrinMac;
using Platform::Desktop::RunningApplication;

namespace {

// The folder is made first because a file stream does not create one. The stream is a temporary,
// so the text is written and closed before the statement ends and a scan can read it.
void writeEntry(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace

TEST(DesktopEntryNames, findsTheNameByWindowClassThenByFileNameAndEarlierFoldersWin)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto user = folder.path() / "user";
    const auto system = folder.path() / "system";
    // The class "gedit" matches the last dotted part of this file name, and the German name must
    // not replace the plain one.
    writeEntry(system / "org.gnome.gedit.desktop", "[Desktop Entry]\nName=Text Editor\nName[de]=Texteditor\n");
    writeEntry(system / "xterm.desktop", "[Desktop Entry]\nName=XTerm\n");
    // No file is named code-oss, so only the class key leads here, with case ignored.
    writeEntry(system / "code.desktop", "[Desktop Entry]\nName=Code\nStartupWMClass=Code-OSS\n");
    // The comment line is skipped and the spaces around the value are trimmed.
    writeEntry(user / "xterm.desktop", "# mine\n[Desktop Entry]\nName = My Terminal \n");
    writeEntry(system / "secret.desktop", "[Desktop Entry]\nName=Secret\nNoDisplay=true\n");
    writeEntry(system / "actions.desktop", "[Desktop Action new]\nName=New Window\n");
    // The name comes first and is well formed; the 300 KiB of padding alone rules the entry out.
    writeEntry(system / "huge.desktop", "[Desktop Entry]\nName=Huge\n" + std::string(300 * 1024, '#'));
    // The order is the priority: user stands before system, so its xterm entry wins. A folder that
    // does not exist adds nothing and must not end the scan.
    const DesktopEntryNames names = DesktopEntryNames::scan({ user, system, folder.path() / "missing" });

    const std::vector<std::pair<RunningApplication, std::optional<std::string>>> cases {
        { { 1, "Gedit", "gedit", 1 }, "Text Editor" },
        { { 1, "XTerm", "xterm", 1 }, "My Terminal" },
        { { 1, "code-oss", "code-oss", 1 }, "Code" },
        { { 1, "Secret", "secret", 1 }, std::nullopt },
        { { 1, "Actions", "actions", 1 }, std::nullopt },
        { { 1, "Huge", "huge", 1 }, std::nullopt },
        { { 1, "", "", 1 }, std::nullopt },
        { { 1, "Unknown", "unknown", 1 }, std::nullopt },
    };
    for (const auto& [application, name] : cases)
        EXPECT_EQ(names.name(application), name) << application.bundleIdentifier;
}

TEST(DesktopEntryNames, theStandardFoldersFollowTheXdgVariables)
{
    ::setenv("XDG_DATA_HOME", "/home/u/.data", 1);
    ::setenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share", 1);
    // The data home leads, the relative path is dropped, and the folders that remain get
    // "applications" appended.
    EXPECT_EQ(DesktopEntryNames::standardFolders(),
        (std::vector<std::filesystem::path> {
            "/home/u/.data/applications", "/opt/share/applications", "/usr/share/applications" }));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    ::setenv("HOME", "/home/u", 1);
    // With both variables unset, the data home is derived from HOME and the system folders are the
    // defaults.
    EXPECT_EQ(DesktopEntryNames::standardFolders(),
        (std::vector<std::filesystem::path> {
            "/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications" }));
}
