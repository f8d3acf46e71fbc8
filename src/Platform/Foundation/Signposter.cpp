/*
 * Implements two signposters that number intervals from a counter: one logs each begin and end
 * with the elapsed time, the other appends both to a list. In each, a mutex guards the counter and
 * the records. The id alone identifies an interval; the name given at the end is written out
 * without being compared with the one at the begin.
 */
#include "Platform/Foundation/Signposter.h"

#include <cstdio>
#include <optional>

namespace Platform::Foundation {

LogSignposter::LogSignposter(std::string subsystem, std::string category)
    : m_logger(std::move(subsystem), std::move(category))
{
}

Signposter::IntervalID LogSignposter::beginInterval(std::string_view name)
{
    IntervalID id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_open.emplace(id, std::chrono::steady_clock::now());
    }
    // Logged after the mutex is released, so a slow sink does not hold up threads that only need
    // the map.
    m_logger.debug("begin " + std::string(name) + " #" + std::to_string(id));
    return id;
}

void LogSignposter::endInterval(std::string_view name, IntervalID id)
{
    // Taken before locking, so time spent waiting for the mutex does not lengthen the interval.
    auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> began;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_open.find(id); found != m_open.end()) {
            began = found->second;
            // Keeps the map to open intervals only; ending the same id again finds nothing and
            // logs no length.
            m_open.erase(found);
        }
    }
    std::string message = "end " + std::string(name) + " #" + std::to_string(id);
    if (began) {
        char length[32];
        std::snprintf(
            length, sizeof length, " %.3f ms", std::chrono::duration<double, std::milli>(now - *began).count());
        message += length;
    }
    m_logger.debug(message);
}

Signposter::IntervalID RecordingSignposter::beginInterval(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    IntervalID id = m_nextId++;
    m_entries.push_back({ Entry::Kind::begin, std::string(name), id });
    return id;
}

void RecordingSignposter::endInterval(std::string_view name, IntervalID id)
{
    std::lock_guard lock(m_mutex);
    m_entries.push_back({ Entry::Kind::end, std::string(name), id });
}

std::vector<RecordingSignposter::Entry> RecordingSignposter::entries() const
{
    // The copy is made under the lock, so the caller can walk it while other threads keep
    // recording.
    std::lock_guard lock(m_mutex);
    return m_entries;
}

} // namespace Platform::Foundation
