// Logging.h - the Whisper engine's one diagnostic channel: a shared level, an optional host callback.
//
// Logging::debug / info / error join their items' plain text forms (Describe.h) with one space and
// emit the message when the shared level lets it through: to the host callback when one is set,
// else to the platform log (subsystem "org.tavrin.ventriq", category "Corvane"). No prefix, level
// tag or time stamp is added. The level starts at `none`, so nothing is emitted until a host raises
// it. Any thread may log while another replaces the level or the callback; the callback runs on the
// logging thread, outside every lock. Messages that are filtered out are never formatted.
#pragma once

#include "Platform/Foundation/Logger.h"
#include "CorvaneCore/Describe.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace CorvaneCore {

class Logging {
public:
    // Minimum level of messages that are emitted; ordered by raw value.
    enum class LogLevel {
        debug = 1,
        info = 2,
        error = 3,
        none = 4,
    };
    // The level of raw value 1 to 4; nothing for any other value.
    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);

    using LoggingCallback = std::function<void(const std::string& message)>;

    // Joins the items of one message; " " unless a call passes another.
    struct Separator {
        std::string_view text;
    };

    // The shared instance, made on first use with level `none` and no callback.
    static Logging& shared();

    LogLevel logLevel() const { return m_logLevel.load(std::memory_order_relaxed); }
    void setLogLevel(LogLevel level) { m_logLevel.store(level, std::memory_order_relaxed); }
    LoggingCallback loggingCallback() const;
    // An empty function clears the callback; later messages go to the platform log again.
    void setLoggingCallback(LoggingCallback callback);

    template <class... Items> static void debug(const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::debug, Separator { " " }, items...);
    }
    template <class... Items> static void debug(Separator separator, const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::debug, separator, items...);
    }
    template <class... Items> static void info(const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::info, Separator { " " }, items...);
    }
    template <class... Items> static void info(Separator separator, const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::info, separator, items...);
    }
    template <class... Items> static void error(const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::error, Separator { " " }, items...);
    }
    template <class... Items> static void error(Separator separator, const Items&... items)
    {
        shared().emitIfEnabled(LogLevel::error, separator, items...);
    }

    // The message path without the level test, with an explicit platform log type.
    template <class... Items> void log(Platform::Foundation::LogLevel type, Separator separator, const Items&... items)
    {
        deliver(type, joined(separator, items...));
    }

    // The items' text forms joined by the separator.
    template <class... Items> static std::string joined([[maybe_unused]] Separator separator, const Items&... items)
    {
        std::string message;
        [[maybe_unused]] const std::string_view between = separator.text;
        bool first = true;
        ((message += (first ? std::string_view {} : between), message += describe(items), first = false), ...);
        return message;
    }

    // One line of the timing report: `time` in seconds, `runs`, the whole pipeline in milliseconds:
    // "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%" of ms, runs, ms per run (0 without runs), share.
    static std::string formatTimeWithPercentage(double time, double runs, double fullPipelineDuration);
    // Logs (debug) the message, " - Memory usage: ", the resident memory in MiB and " MB".
    static void logMemoryUsage(std::string_view message);
    // The process's resident memory in whole MiB, from /proc; 0 when it cannot be read.
    static std::uint64_t memoryUsageMegabytes();

private:
    Logging();

    template <class... Items> void emitIfEnabled(LogLevel level, Separator separator, const Items&... items)
    {
        if (static_cast<int>(level) < static_cast<int>(logLevel()))
            return;
        deliver(platformType(level), joined(separator, items...));
    }
    static Platform::Foundation::LogLevel platformType(LogLevel level);
    void deliver(Platform::Foundation::LogLevel type, const std::string& message);

    std::atomic<LogLevel> m_logLevel { LogLevel::none };
    mutable std::mutex m_callbackMutex;
    std::shared_ptr<const LoggingCallback> m_loggingCallback;
    Platform::Foundation::Logger m_logger;
};

} // namespace CorvaneCore
