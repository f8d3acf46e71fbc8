// TestProcess.h - starts a helper program for a test and ends it by its process id.
#pragma once

#include "Support/LoopPump.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace Tavrin::Testing {

class TestProcess {
public:
    TestProcess() = default;
    // `extraEnvironment` entries replace or add variables of this process's environment.
    // `keepFd` stays open in the child (for -displayfd and the like).
    TestProcess(
        std::vector<std::string> arguments, std::map<std::string, std::string> extraEnvironment = {}, int keepFd = -1)
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            auto eq = entry.find('=');
            if (eq != std::string::npos)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (auto& [k, v] : extraEnvironment)
            env[k] = v;
        std::vector<std::string> envStrings;
        for (auto& [k, v] : env)
            envStrings.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int devNull = -1;
        if (!std::getenv("TAVRIN_TEST_CHILD_OUTPUT")) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        (void)keepFd;
        (void)devNull;
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
            m_pid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    TestProcess(TestProcess&& other) noexcept
        : m_pid(std::exchange(other.m_pid, 0))
    {
    }
    TestProcess& operator=(TestProcess&& other) noexcept
    {
        stop();
        m_pid = std::exchange(other.m_pid, 0);
        return *this;
    }
    ~TestProcess() { stop(); }

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }

    // True once the process has exited (reaps it).
    bool hasExited()
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            return true;
        }
        return false;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (hasExited())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

} // namespace Tavrin::Testing
