// MLMultiArrayCreationError.h - a 16-bit float multi-array whose backing buffer could not be made.
//
// One kind; errors compare equal only to themselves (every value is that kind). Any thread.
#pragma once

#include <exception>

namespace CorvaneCore {

class MLMultiArrayCreationError : public std::exception {
public:
    enum class Kind {
        pixelBufferFailed,
    };

    explicit MLMultiArrayCreationError(Kind kind = Kind::pixelBufferFailed)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override
    {
        return "Failed to create IOSurface-backed pixel buffer for MLMultiArray";
    }

    friend bool operator==(const MLMultiArrayCreationError& a, const MLMultiArrayCreationError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

} // namespace CorvaneCore
