#include "Platform/Desktop/Session/AutostartLoginItem.h"

#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using Platform::Desktop::AutostartLoginItem;
using Platform::Desktop::LoginItem;
using Tavrin::Testing::TemporaryFolder;

namespace {

using Tavrin::Testing::fileText;

// An executable script that writes "started" to the file named by TAVRIN_AUTOSTART_MARKER.
void writeMarkerScript(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\necho started > \"$TAVRIN_AUTOSTART_MARKER\"\n";
    ::chmod(file.c_str(), 0755);
}

// Starts the entry as a desktop session does (GIO parses Exec), then waits for the program to end.
bool launchAndWait(const std::filesystem::path& entry)
{
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info)
        return false;
    GPid pid = 0;
    GError* error = nullptr;
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        [](GDesktopAppInfo*, GPid started, gpointer data) { *static_cast<GPid*>(data) = started; }, &pid, &error);
    g_object_unref(info);
    if (!launched) {
        ADD_FAILURE() << (error ? error->message : "launch failed");
        g_clear_error(&error);
        return false;
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(AutostartLoginItem, registeringWritesAValidEntryWhoseExecStartsAnAwkwardPath)
{
    TemporaryFolder folder;
    const auto executable = folder.path() / "my \"odd\" app's $HOME 100% `x` \\dir" / "tavrin run";
    writeMarkerScript(executable);
    const auto marker = folder.path() / "marker";
    ::setenv("TAVRIN_AUTOSTART_MARKER", marker.c_str(), 1);

    AutostartLoginItem item(executable, folder.path() / "config");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.file(), folder.path() / "config" / "autostart" / "tavrin.desktop");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // Nothing but the entry is left in the folder (the temporary file was renamed into place).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(item.file().parent_path()),
                  std::filesystem::directory_iterator()),
        1);

    const std::string validate = "desktop-file-validate '" + item.file().string() + "' > '"
        + (folder.path() / "validate.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << fileText(folder.path() / "validate.log");

    ASSERT_TRUE(launchAndWait(item.file()));
    EXPECT_EQ(fileText(marker), "started\n");

    // Registering again replaces the entry; unregistering removes it, twice is fine.
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    item.unregisterItem();
    EXPECT_FALSE(std::filesystem::exists(item.file()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem());
}

TEST(AutostartLoginItem, anEntryTheUserHidReadsAsNotRegistered)
{
    TemporaryFolder folder;
    AutostartLoginItem item("/usr/bin/tavrin", folder.path());
    std::filesystem::create_directories(item.file().parent_path());
    const struct {
        const char* text;
        LoginItem::Status expected;
    } cases[] = {
        { "[Desktop Entry]\nType=Application\nExec=tavrin\nHidden=true\n", LoginItem::Status::notRegistered },
        { "[Desktop Entry]\nType=Application\nExec=tavrin\nHidden = true \n", LoginItem::Status::notRegistered },
        { "[Desktop Entry]\nType=Application\nExec=tavrin\nHidden=false\n", LoginItem::Status::enabled },
        // Only the main group counts.
        { "[Desktop Entry]\nExec=tavrin\n[Desktop Action x]\nHidden=true\n", LoginItem::Status::enabled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(item.file()) << c.text;
        EXPECT_EQ(item.status(), c.expected);
    }
}

TEST(AutostartLoginItem, aFolderThatCannotBeWrittenFailsWithTheFileNamed)
{
    TemporaryFolder folder;
    // A plain file where the config folder should be: no user, root included, can create below it.
    const auto blocked = folder.path() / "config";
    std::ofstream(blocked) << "not a folder";
    AutostartLoginItem item("/usr/bin/tavrin", blocked);
    try {
        item.registerItem();
        ADD_FAILURE() << "registering succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(blocked.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_THROW(item.unregisterItem(), std::runtime_error);
}

TEST(AutostartLoginItem, aPathWithALineBreakIsRefusedRatherThanSplitIntoTwoLines)
{
    TemporaryFolder folder;
    AutostartLoginItem item("/opt/tav\nrin/tavrin", folder.path());
    EXPECT_THROW(item.registerItem(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(item.file()));
}
