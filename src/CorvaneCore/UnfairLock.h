// UnfairLock.h - a small non-recursive lock object, shared by reference between guarded values.
//
// withLock() runs a function while holding the lock and returns its result; when the function throws
// the lock is released first and the exception passes on unchanged. The function must not take the
// same lock again. Any thread.
#pragma once

#include <mutex>

namespace CorvaneCore {

class UnfairLock {
public:
    UnfairLock() = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    template <class Function> decltype(auto) withLock(Function&& function)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<Function>(function)();
    }

private:
    std::mutex m_mutex;
};

} // namespace CorvaneCore
