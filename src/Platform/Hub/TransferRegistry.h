// TransferRegistry.h - lets concurrent downloads of one file in this process share a single transfer.
//
// The first caller for a key runs the work; callers that arrive while it runs wait for it, see its
// byte counts and share its outcome. Any thread; the work and the byte reports run on the first
// caller's thread, the waiters' callbacks too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace Platform::Hub {

class TransferRegistry {
public:
    using ByteReport = std::function<void(std::int64_t bytes)>;
    using Work = std::function<void(const ByteReport& report)>;

    static TransferRegistry& shared();

    // Runs `work` for `key`, or joins the run already under way. A joined run that failed rethrows its
    // error here, except a cancellation that this caller did not ask for: then this caller runs the work
    // itself. `cancellation` ends a wait with UrlError::Cancelled without touching the shared run.
    void run(const std::string& key, const Work& work, const ByteReport& onBytes, const std::stop_token& cancellation);

private:
    struct Entry;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Entry>> m_running;
};

} // namespace Platform::Hub
