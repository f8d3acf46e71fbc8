// WhisperError.h - the Whisper engine's one error type: twelve kinds, each carrying its message.
//
// what() and errorDescription() return the message unchanged. The message is logged once, at error
// level, when the error is made; reading the description again logs nothing more. Two errors are
// equal when kind and message are equal. A small copyable value; any thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace Ventriq {

class WhisperError : public std::exception {
public:
    enum class Kind {
        tokenizerUnavailable,
        modelsUnavailable,
        prefillFailed,
        audioProcessingFailed,
        decodingLogitsFailed,
        segmentingFailed,
        loadAudioFailed,
        prepareDecoderInputsFailed,
        transcriptionFailed,
        decodingFailed,
        microphoneUnavailable,
        initializationError,
    };

    WhisperError(Kind kind, std::string message);

    static WhisperError tokenizerUnavailable(std::string message)
    {
        return { Kind::tokenizerUnavailable, std::move(message) };
    }
    static WhisperError modelsUnavailable(std::string message)
    {
        return { Kind::modelsUnavailable, std::move(message) };
    }
    static WhisperError prefillFailed(std::string message) { return { Kind::prefillFailed, std::move(message) }; }
    static WhisperError audioProcessingFailed(std::string message)
    {
        return { Kind::audioProcessingFailed, std::move(message) };
    }
    static WhisperError decodingLogitsFailed(std::string message)
    {
        return { Kind::decodingLogitsFailed, std::move(message) };
    }
    static WhisperError segmentingFailed(std::string message) { return { Kind::segmentingFailed, std::move(message) }; }
    static WhisperError loadAudioFailed(std::string message) { return { Kind::loadAudioFailed, std::move(message) }; }
    static WhisperError prepareDecoderInputsFailed(std::string message)
    {
        return { Kind::prepareDecoderInputsFailed, std::move(message) };
    }
    static WhisperError transcriptionFailed(std::string message)
    {
        return { Kind::transcriptionFailed, std::move(message) };
    }
    static WhisperError decodingFailed(std::string message) { return { Kind::decodingFailed, std::move(message) }; }
    static WhisperError microphoneUnavailable(std::string message)
    {
        return { Kind::microphoneUnavailable, std::move(message) };
    }
    static WhisperError initializationError(std::string message)
    {
        return { Kind::initializationError, std::move(message) };
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    const std::string& errorDescription() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

    friend bool operator==(const WhisperError& left, const WhisperError& right)
    {
        return left.m_kind == right.m_kind && left.m_message == right.m_message;
    }

private:
    Kind m_kind;
    std::string m_message;
};

} // namespace Ventriq
