// SpeechError.h - a failure of the speech layer: unknown locale, a model that does not load, a
// recogniser that stops. what() is a sentence for the user; it names no dictated text.
#pragma once

#include <exception>
#include <string>

namespace Platform::Speech {

class SpeechError : public std::exception {
public:
    enum class Kind {
        unsupportedLocale, // the locale's speech data is not installed and cannot be installed
        startFailed, // the recogniser could not load its model
        recognitionFailed, // the recogniser failed while processing audio
    };

    SpeechError(Kind kind, std::string message)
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

} // namespace Platform::Speech
