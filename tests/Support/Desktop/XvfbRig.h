// XvfbRig.h - a private Xvfb for one test: a free display chosen by the server, ended by pid.
#pragma once

#include "Support/TestProcess.h"

#include <fcntl.h>
#include <poll.h>

#include <string>

namespace Tavrin::Testing {

class XvfbRig {
public:
    XvfbRig()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // The write end must survive exec; the read end must not.
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_server = TestProcess({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
            "-nolisten", "tcp", "-noreset" });
        ::close(fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        while (::poll(&p, 1, 15000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }

    // Empty when the server did not start.
    const std::string& display() const { return m_display; }
    bool ok() const { return !m_display.empty(); }
    pid_t pid() const { return m_server.pid(); }

private:
    TestProcess m_server;
    std::string m_display;
};

} // namespace Tavrin::Testing
