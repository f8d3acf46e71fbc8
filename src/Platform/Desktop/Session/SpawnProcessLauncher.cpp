// SpawnProcessLauncher.cpp - posix_spawnp with output to /dev/null; children reaped through pidfds.
#include "Platform/Desktop/Session/SpawnProcessLauncher.h"

#include "Platform/Desktop/Log.h"
#include "Platform/Foundation/Logger.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

extern char** environ;

namespace Platform::Desktop {

struct SpawnProcessLauncher::Children {
    struct Child {
        pid_t pid = 0;
        int pidfd = -1;
    };
    mutable std::mutex mutex;
    std::vector<Child> running;
};

SpawnProcessLauncher::SpawnProcessLauncher()
    : m_children(std::make_shared<Children>())
{
}

SpawnProcessLauncher::~SpawnProcessLauncher()
{
    m_reaper.stop();
    std::lock_guard lock(m_children->mutex);
    for (const Children::Child& child : m_children->running) {
        int status = 0;
        ::waitpid(child.pid, &status, WNOHANG); // those already gone, at least
        if (child.pidfd >= 0)
            ::close(child.pidfd);
    }
    m_children->running.clear();
}

std::size_t SpawnProcessLauncher::runningChildren() const
{
    std::lock_guard lock(m_children->mutex);
    return m_children->running.size();
}

bool SpawnProcessLauncher::launch(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return false;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // glibc reports a program that cannot be executed as an error here.
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;

    // Until we reap it the child stays a zombie at worst, so its pid cannot be reused before this.
    // Through syscall(): glibc 2.36 declares pidfd_open() without C linkage for C++.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard lock(m_children->mutex);
        m_children->running.push_back({ pid, pidfd });
    }
    if (pidfd < 0) {
        // Then it is only reaped when the launcher goes (if it has exited by then).
        Log::launcher().warning("cannot watch a started program");
        return true;
    }
    if (!m_reaper.isStarted()) {
        m_reaper.start(
            "org.tavrin.desktop.reaper", [children = m_children](Platform::Async::FdWatchingThread::Waiter& waiter) {
                std::vector<pollfd> fds;
                do {
                    // Reap the children whose descriptors became readable (they exited) in the last wait.
                    std::lock_guard lock(children->mutex);
                    for (const pollfd& fd : fds) {
                        if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP)))
                            continue;
                        std::erase_if(children->running, [&](const Children::Child& child) {
                            if (child.pidfd != fd.fd)
                                return false;
                            int status = 0;
                            ::waitpid(child.pid, &status, 0);
                            ::close(child.pidfd);
                            return true;
                        });
                    }
                    fds.clear();
                    for (const Children::Child& child : children->running)
                        fds.push_back({ child.pidfd, POLLIN, 0 });
                } while (waiter.wait(fds));
            });
    } else {
        m_reaper.wake();
    }
    return true;
}

} // namespace Platform::Desktop
