// XvfbQtApplication.h - this test process as a Qt application (xcb) on a private Xvfb of its own, so
// that the clipboard and the windows it makes live there.
#pragma once

#include "Support/Desktop/XvfbRig.h"
#include "Support/LoopPump.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace Tavrin::Testing {

class XvfbQtApplication {
public:
    // `name` is the application's argv[0].
    explicit XvfbQtApplication(const char* name)
    {
        std::strncpy(m_name, name, sizeof m_name - 1);
        if (!m_xvfb.ok())
            return;
        qputenv("DISPLAY", m_xvfb.display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    XvfbQtApplication(const XvfbQtApplication&) = delete;
    XvfbQtApplication& operator=(const XvfbQtApplication&) = delete;

    // False, with a test failure saying so, when Xvfb or the application did not start.
    bool ready() const
    {
        EXPECT_TRUE(m_app) << "could not start Xvfb (-displayfd) or a Qt application on it";
        return m_app != nullptr;
    }
    const std::string& display() const { return m_xvfb.display(); }

    // Runs Qt's events (and then `alsoPump`) until `condition` holds or `limit` of real time has passed.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
        const std::function<void()>& alsoPump = {})
    {
        return Tavrin::Testing::pumpUntil(
            condition,
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (alsoPump)
                    alsoPump();
            },
            limit);
    }

private:
    XvfbRig m_xvfb;
    int m_argc = 1;
    char m_name[32] = {};
    char* m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QApplication> m_app;
};

} // namespace Tavrin::Testing
