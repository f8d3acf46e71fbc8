// DBusRig.h - a private dbus-daemon for one test (session configuration, its own socket folder),
// ended by pid.
#pragma once

#include "Support/TestProcess.h"

#include <fcntl.h>
#include <poll.h>

#include <filesystem>
#include <string>

namespace Tavrin::Testing {

class DBusRig {
public:
    // `configFile` empty: the standard session configuration.
    explicit DBusRig(const std::string& configFile = {})
    {
        char folder[] = "/tmp/tavrin-dbus-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        m_folder = folder;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_daemon = TestProcess({ "dbus-daemon", configFile.empty() ? "--session" : "--config-file=" + configFile,
            "--nofork", "--nopidfile", "--address=unix:dir=" + m_folder, "--print-address=" + std::to_string(fds[1]) });
        ::close(fds[1]);
        std::string address;
        pollfd p { fds[0], POLLIN, 0 };
        while (::poll(&p, 1, 15000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            address += c;
        }
        ::close(fds[0]);
        m_address = address;
    }
    ~DBusRig()
    {
        m_daemon.stop();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    // Empty when the daemon did not start.
    const std::string& address() const { return m_address; }
    pid_t pid() const { return m_daemon.pid(); }

private:
    std::string m_folder;
    TestProcess m_daemon;
    std::string m_address;
};

} // namespace Tavrin::Testing
