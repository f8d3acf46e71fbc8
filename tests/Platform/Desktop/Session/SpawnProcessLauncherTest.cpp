// SpawnProcessLauncherTest.cpp - programs start without a shell and are reaped when they exit.
#include "Platform/Desktop/Session/SpawnProcessLauncher.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using Platform::Desktop::SpawnProcessLauncher;

namespace {

// A FIFO that `cat` blocks on until the test opens and closes its writing end, so the test decides when
// the child exits.
struct Gate {
    Gate() { EXPECT_EQ(::mkfifo(path().c_str(), 0600), 0); }
    std::string path() const { return (folder.path() / "gate").string(); }
    // Blocks until the child has opened the FIFO, then lets it read end-of-file.
    void open()
    {
        const int fd = ::open(path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    Tavrin::Testing::TemporaryFolder folder;
};

void waitUntilReaped(const SpawnProcessLauncher& launcher)
{
    while (launcher.runningChildren() != 0)
        std::this_thread::yield();
}

} // namespace

TEST(SpawnProcessLauncher, refusesEmptyArgumentsAndProgramsThatCannotStart)
{
    const std::vector<std::vector<std::string>> cases {
        {},
        { "" },
        { "tavrin-no-such-program" },
        { "/nonexistent/folder/program", "--flag" },
    };
    SpawnProcessLauncher launcher;
    for (const auto& arguments : cases)
        EXPECT_FALSE(launcher.launch(arguments)) << (arguments.empty() ? "(none)" : arguments.front());
    EXPECT_EQ(launcher.runningChildren(), 0u);
}

TEST(SpawnProcessLauncher, childStaysCountedWhileRunningAndIsReapedWhenItExits)
{
    Gate first;
    Gate second;
    SpawnProcessLauncher launcher;
    // Arguments reach the program as they are: a path with a space would split under a shell.
    ASSERT_TRUE(launcher.launch({ "cat", first.path() }));
    ASSERT_TRUE(launcher.launch({ "cat", second.path() }));
    EXPECT_EQ(launcher.runningChildren(), 2u);
    first.open();
    second.open();
    waitUntilReaped(launcher);
    // The reaper keeps watching for later children.
    ASSERT_TRUE(launcher.launch({ "true" }));
    waitUntilReaped(launcher);
}

TEST(SpawnProcessLauncher, destroyingTheLauncherDoesNotWaitForARunningChild)
{
    Gate gate;
    {
        SpawnProcessLauncher launcher;
        ASSERT_TRUE(launcher.launch({ "cat", gate.path() }));
        EXPECT_EQ(launcher.runningChildren(), 1u);
    }
    gate.open(); // the child was still running: it opens the FIFO only now
}
