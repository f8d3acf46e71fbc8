// Logger.h - a named log channel (subsystem + category), the stand-in for the unified log.
//
// Records go to one process-wide sink: stderr by default, or whatever a test installs. Any thread may
// log; the sink is called under a lock. Never pass dictated text, key codes, tokens or secrets.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Platform::Foundation {

enum class LogLevel { debug, info, notice, warning, error, fault };

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void warning(std::string_view message) const { log(LogLevel::warning, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }
    void log(LogLevel level, std::string_view message) const;

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

    using Sink = std::function<void(const LogRecord&)>;
    // Replaces the process-wide sink; an empty function restores stderr. Returns the previous sink.
    static Sink setSink(Sink sink);
    // Records below this level are dropped before reaching the sink (default: Info, or Debug when
    // TAVRIN_LOG_DEBUG is set in the environment).
    static void setMinimumLevel(LogLevel level);

private:
    std::string m_subsystem;
    std::string m_category;
};

const char* logLevelName(LogLevel level);

} // namespace Platform::Foundation
