// CancellationError.h - thrown by an awaited operation whose task was cancelled, and by offloaded work
// whose stop token was.
#pragma once

#include <exception>
#include <stop_token>

namespace Platform::Async {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// Throws CancellationError when stop has been requested. Any thread.
inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

} // namespace Platform::Async
