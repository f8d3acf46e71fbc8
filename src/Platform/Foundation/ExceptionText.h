// ExceptionText.h - what a captured exception says, for logs and failure results.
#pragma once

#include <exception>
#include <string>

namespace Platform::Foundation {

// The exception's what(), or "unknown error" for anything not derived from std::exception.
inline std::string exceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace Platform::Foundation
