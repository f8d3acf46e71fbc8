// LogCapture.h - collects the engine's log messages for one test, restoring the shared logger after.
#pragma once

#include "CorvaneCore/Logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace Tavrin::Testing {

class LogCapture {
public:
    explicit LogCapture(CorvaneCore::Logging::LogLevel level = CorvaneCore::Logging::LogLevel::debug)
        : m_previousLevel(CorvaneCore::Logging::shared().logLevel())
        , m_previousCallback(CorvaneCore::Logging::shared().loggingCallback())
    {
        CorvaneCore::Logging::shared().setLogLevel(level);
        CorvaneCore::Logging::shared().setLoggingCallback([this](const std::string& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        });
    }
    ~LogCapture()
    {
        CorvaneCore::Logging::shared().setLoggingCallback(m_previousCallback);
        CorvaneCore::Logging::shared().setLogLevel(m_previousLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    CorvaneCore::Logging::LogLevel m_previousLevel;
    CorvaneCore::Logging::LoggingCallback m_previousCallback;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

} // namespace Tavrin::Testing
