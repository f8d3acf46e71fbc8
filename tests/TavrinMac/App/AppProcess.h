// AppProcess.h - the tavrin executable run by a test: its own environment (temporary XDG folders and
// whatever the test adds), stderr kept in a file, waited for with a bound, ended by its process id.
#pragma once

#include "Support/LoopPump.h"
#include "Support/TemporaryFolder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Tavrin::Testing {

class AppProcess {
public:
    // Every variable of this process except those in `removed`, then `added` (replacing), with
    // XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME in `home`.
    AppProcess(const std::filesystem::path& home, std::map<std::string, std::string> added,
        const std::vector<std::string>& removed = {})
        : m_stderr(home / ("stderr-" + std::to_string(++launches()) + ".txt"))
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const std::string& name : removed)
            env.erase(name);
        env["XDG_CONFIG_HOME"] = (home / "config").string();
        env["XDG_DATA_HOME"] = (home / "data").string();
        env["XDG_CACHE_HOME"] = (home / "cache").string();
        env.erase("HALVO_CACHE_DIR");
        env.erase("HALVO_ASR_CACHE_DIR");
        for (auto& [name, value] : added)
            env[name] = value;
        std::vector<std::string> strings;
        for (auto& [name, value] : env)
            strings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& s : strings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = TAVRIN_APP_BINARY;
        char* argv[] = { program.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) == 0)
            m_pid = pid;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess() { kill(); }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }

    std::string errorOutput() const
    {
        std::ifstream in(m_stderr);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until stderr holds `text`, or the process ends, or `limit` passes.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return Tavrin::Testing::pumpUntil(
                   [&] { return errorOutput().find(text) != std::string::npos || hasExited(); }, [] {}, limit)
            && errorOutput().find(text) != std::string::npos;
    }

    // The exit status, once it has ended within `limit` (a death by signal gives 128 + the signal).
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!hasExited()) {
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

    void signal(int number) const
    {
        if (m_pid > 0)
            ::kill(m_pid, number);
    }

private:
    static int& launches()
    {
        static int count = 0;
        return count;
    }

    bool hasExited()
    {
        if (m_status)
            return true;
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = 0;
        return true;
    }

    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

    std::filesystem::path m_stderr;
    pid_t m_pid = 0;
    std::optional<int> m_status;
};

} // namespace Tavrin::Testing
