// CancellationError.h - thrown by an awaited operation whose task was cancelled.
#pragma once

#include <exception>

namespace Platform::Async {

class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace Platform::Async
