/*
 * Drops records below one process-wide minimum level and hands the rest to the installed sink or,
 * when none is set, to stderr. The level is an atomic read without locking, while delivery and
 * sink replacement share one mutex, so records come out one at a time and setSink() waits for a
 * delivery in progress. That mutex is not recursive: a sink must neither log nor call setSink()
 * itself.
 */
#include "Platform/Foundation/Logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Platform::Foundation {

namespace {

    std::mutex& sinkMutex()
    {
        // Never destroyed, like the sink: a thread still running at exit may log.
        static auto* mutex = new std::mutex;
        return *mutex;
    }

    Logger::Sink& currentSink()
    {
        static auto* sink = new Logger::Sink;
        return *sink;
    }

    std::atomic<int>& minimumLevel()
    {
        // Read from the environment once, at first use. Only the variable's presence counts, so
        // even "0" selects debug.
        static std::atomic<int> level { static_cast<int>(
            std::getenv("TAVRIN_LOG_DEBUG") ? LogLevel::debug : LogLevel::info) };
        return level;
    }

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "?";
}

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

void Logger::log(LogLevel level, std::string_view message) const
{
    if (static_cast<int>(level) < minimumLevel().load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(sinkMutex());
    if (auto& sink = currentSink()) {
        sink(LogRecord { level, m_subsystem, m_category, std::string(message) });
        return;
    }
    // The view need not be null-terminated, so its length is passed as the precision.
    std::fprintf(stderr, "[%s] %s:%s %.*s\n", logLevelName(level), m_subsystem.c_str(), m_category.c_str(),
        static_cast<int>(message.size()), message.data());
}

Logger::Sink Logger::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void Logger::setMinimumLevel(LogLevel level)
{
    minimumLevel().store(static_cast<int>(level), std::memory_order_relaxed);
}

} // namespace Platform::Foundation
