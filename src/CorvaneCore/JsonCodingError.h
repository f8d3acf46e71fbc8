// JsonCodingError.h - why a value could not be written as JSON or read back from it.
#pragma once

#include <exception>
#include <string>

namespace CorvaneCore {

class JsonCodingError : public std::exception {
public:
    enum class Kind {
        // Decoding: a required key is missing.
        keyNotFound,
        // Decoding: a value has the wrong JSON type.
        typeMismatch,
        // Decoding: a value has the right type but is not acceptable (an unknown raw value, a number
        // out of range).
        dataCorrupted,
        // Encoding: a value has no JSON form (a number that is not finite).
        invalidValue,
    };

    JsonCodingError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    Kind m_kind;
    std::string m_message;
};

} // namespace CorvaneCore
