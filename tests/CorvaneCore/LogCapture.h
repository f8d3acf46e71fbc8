// LogCapture.h - collects the engine's log messages for one test, restoring the shared logger after.
#pragma once

#include "CorvaneCore/Logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace CorvaneCore::Testing {

// Holds the shared logger's callback and level for its lifetime. Nested captures must end in
// reverse order, as scoped locals do, because each one restores what it found at construction.
class LogCapture {
public:
    explicit LogCapture(Logging::LogLevel level = Logging::LogLevel::debug)
        : m_previousLevel(Logging::shared().logLevel())
        , m_previousCallback(Logging::shared().loggingCallback())
    {
        Logging::shared().setLogLevel(level);
        // The callback captures this, which is why copying is deleted and why the destructor
        // replaces the callback before the mutex and messages are destroyed.
        Logging::shared().setLoggingCallback([this](const std::string& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        });
    }
    ~LogCapture()
    {
        Logging::shared().setLoggingCallback(m_previousCallback);
        Logging::shared().setLogLevel(m_previousLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> messages() const
    {
        // The lock covers the copy, so the caller gets a snapshot that later messages cannot
        // change.
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    Logging::LogLevel m_previousLevel;
    Logging::LoggingCallback m_previousCallback;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

} // namespace CorvaneCore::Testing
