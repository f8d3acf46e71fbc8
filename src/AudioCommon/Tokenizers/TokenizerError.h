// TokenizerError.h - why a tokenizer file was refused. what() is the description; a plain value, any thread.
#pragma once

#include <exception>
#include <string>

namespace AudioCommon {

class TokenizerError : public std::exception {
public:
    enum class Kind { invalidFormat };

    static TokenizerError invalidFormat(std::string text)
    {
        return TokenizerError(Kind::invalidFormat, std::move(text));
    }

    Kind kind() const { return m_kind; }
    // The text the case carries.
    const std::string& text() const { return m_text; }
    // "Invalid tokenizer format: " followed by the text.
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    TokenizerError(Kind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_description("Invalid tokenizer format: " + m_text)
    {
    }

    Kind m_kind;
    std::string m_text;
    std::string m_description;
};

} // namespace AudioCommon
