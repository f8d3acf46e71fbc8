// CorvaneCoreError.h - the support layer's configuration error; its text is the message unchanged.
#pragma once

#include <exception>
#include <string>

namespace CorvaneCore {

// Carries a message with a kind, and can be caught as std::exception. The constructor is private,
// so new errors are made through the factory named after their kind. The pointer from what()
// points into the stored message and is valid only while this object lives unchanged.
class CorvaneCoreError : public std::exception {
public:
    enum class Kind {
        invalidConfiguration,
    };

    static CorvaneCoreError invalidConfiguration(std::string message)
    {
        return CorvaneCoreError(Kind::invalidConfiguration, std::move(message));
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    CorvaneCoreError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
};

} // namespace CorvaneCore
