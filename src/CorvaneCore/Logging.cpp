// Logging.cpp - level test, callback hand-off, timing lines and resident memory.
#include "CorvaneCore/Logging.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace CorvaneCore {

namespace {

    // The platform prints a NaN made at run time as "-nan"; report lines print every NaN alike.
    double withoutNaNSign(double value) { return std::isnan(value) ? std::fabs(value) : value; }

} // namespace

std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue)
{
    // The range test comes before the cast so that only named levels come out: 4 gives `none`,
    // while 0 and 5 give nothing.
    if (rawValue < 1 || rawValue > 4)
        return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

Logging::Logging()
    : m_logger("org.tavrin.ventriq", "Corvane")
{
}

Logging& Logging::shared()
{
    // Never destroyed: a worker still running at exit may log.
    static auto* instance = new Logging;
    return *instance;
}

Logging::LoggingCallback Logging::loggingCallback() const
{
    std::lock_guard lock(m_callbackMutex);
    return m_loggingCallback ? *m_loggingCallback : LoggingCallback {};
}

void Logging::setLoggingCallback(LoggingCallback callback)
{
    // Declared before the lock guard, `replacement` is destroyed after the mutex is released.
    // After the swap it holds the old callback, whose destructor may therefore run code that logs
    // without blocking on this mutex. An empty `callback` leaves it null, which deliver() takes as
    // "use the platform log".
    std::shared_ptr<const LoggingCallback> replacement;
    if (callback)
        replacement = std::make_shared<const LoggingCallback>(std::move(callback));
    std::lock_guard lock(m_callbackMutex);
    m_loggingCallback.swap(replacement);
}

Platform::Foundation::LogLevel Logging::platformType(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return Platform::Foundation::LogLevel::debug;
    case LogLevel::info:
        return Platform::Foundation::LogLevel::info;
    case LogLevel::error:
    case LogLevel::none:
        break;
    }
    return Platform::Foundation::LogLevel::error;
}

void Logging::deliver(Platform::Foundation::LogLevel type, const std::string& message)
{
    // The copied pointer keeps the callback alive through the call even if another thread replaces
    // it meanwhile. Because the lock ends first, the callback may itself log or set a new
    // callback.
    std::shared_ptr<const LoggingCallback> callback;
    {
        std::lock_guard lock(m_callbackMutex);
        callback = m_loggingCallback;
    }
    if (callback) {
        (*callback)(message);
        return;
    }
    m_logger.log(type, message);
}

std::string Logging::formatTimeWithPercentage(double time, double runs, double fullPipelineDuration)
{
    // `time` is in seconds but `fullPipelineDuration` in milliseconds, so only the first is
    // scaled. With 0.5, 10 runs and 2000 this gives 500 ms, 50 ms per run and 25%.
    double milliseconds = time * 1000;
    double perRun = runs > 0 ? milliseconds / runs : 0;
    double share = milliseconds / fullPipelineDuration * 100;
    char line[128];
    std::snprintf(line, sizeof line, "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", withoutNaNSign(milliseconds),
        withoutNaNSign(runs), withoutNaNSign(perRun), withoutNaNSign(share));
    return line;
}

std::uint64_t Logging::memoryUsageMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t sizePages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> sizePages >> residentPages))
        return 0;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    // Shifting by 20 divides bytes by 1048576 and rounds down: 25700 pages of 4096 bytes give 100.
    return (residentPages * static_cast<std::uint64_t>(pageSize)) >> 20;
}

void Logging::logMemoryUsage(std::string_view message)
{
    // debug() would test the level too, but only after its arguments were evaluated; testing here
    // avoids reading /proc for a dropped message.
    if (static_cast<int>(LogLevel::debug) < static_cast<int>(shared().logLevel()))
        return;
    debug(Separator { "" }, message, " - Memory usage: ", memoryUsageMegabytes(), " MB");
}

} // namespace CorvaneCore
