// Cancellation.h - a shared stop flag for blocking transfers; copies share one flag.
//
// Any thread may cancel or read it. A transfer that sees the flag set ends with UrlError::Cancelled.
#pragma once

#include <atomic>
#include <memory>

namespace Platform::Http {

class Cancellation {
public:
    Cancellation()
        : m_flag(std::make_shared<std::atomic<bool>>(false))
    {
    }

    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

} // namespace Platform::Http
