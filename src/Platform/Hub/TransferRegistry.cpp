#include "Platform/Hub/TransferRegistry.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Http/UrlError.h"

#include <chrono>
#include <condition_variable>
#include <exception>

namespace Platform::Hub {

struct TransferRegistry::Entry {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    std::map<std::uint64_t, ByteReport> listeners;
    std::uint64_t nextListener = 0;

    std::uint64_t listen(const ByteReport& report)
    {
        std::lock_guard lock(mutex);
        listeners.emplace(nextListener, report);
        return nextListener++;
    }

    void forget(std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        listeners.erase(id);
    }

    // Called under the lock, so a waiter that has forgotten its listener is never called afterwards.
    void report(std::int64_t bytes)
    {
        std::lock_guard lock(mutex);
        for (auto& [id, listener] : listeners) {
            if (listener)
                listener(bytes);
        }
    }
};

TransferRegistry& TransferRegistry::shared()
{
    static TransferRegistry registry;
    return registry;
}

void TransferRegistry::run(
    const std::string& key, const Work& work, const ByteReport& onBytes, const std::stop_token& cancellation)
{
    std::shared_ptr<Entry> entry;
    bool owner = false;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_running.find(key);
        if (found == m_running.end()) {
            entry = std::make_shared<Entry>();
            m_running.emplace(key, entry);
            owner = true;
        } else {
            entry = found->second;
        }
    }
    std::uint64_t listener = entry->listen(onBytes);

    if (owner) {
        std::exception_ptr error;
        try {
            work([&entry](std::int64_t bytes) { entry->report(bytes); });
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            m_running.erase(key);
        }
        {
            std::lock_guard lock(entry->mutex);
            entry->done = true;
            entry->error = error;
            entry->listeners.clear();
        }
        entry->finished.notify_all();
        if (error)
            std::rethrow_exception(error);
        return;
    }

    static const Foundation::Logger log("org.tavrin.hub", "Hub");
    log.info("Joining a download already in progress");
    {
        std::unique_lock lock(entry->mutex);
        // The wait wakes now and then to notice this caller's own cancellation.
        while (!entry->finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return entry->done; })) {
            if (cancellation.stop_requested()) {
                entry->listeners.erase(listener);
                throw Http::UrlError(Http::UrlError::Code::cancelled, "The request was cancelled.");
            }
        }
    }
    if (!entry->error)
        return;
    try {
        std::rethrow_exception(entry->error);
    } catch (const Http::UrlError& error) {
        if (error.code() != Http::UrlError::Code::cancelled || cancellation.stop_requested())
            throw;
    }
    run(key, work, onBytes, cancellation);
}

} // namespace Platform::Hub
