// ModelDownloaderError.h - how a ModelDownloader fails to find a model; its text is the message unchanged.
#pragma once

#include <exception>
#include <string>

namespace CorvaneCore {

class ModelDownloaderError : public std::exception {
public:
    enum class Kind {
        modelUnavailable,
    };

    static ModelDownloaderError modelUnavailable(std::string message)
    {
        return ModelDownloaderError(Kind::modelUnavailable, std::move(message));
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    ModelDownloaderError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
};

} // namespace CorvaneCore
