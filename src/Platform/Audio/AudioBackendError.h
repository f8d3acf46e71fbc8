// AudioBackendError.h - a failure of the audio system: no server, no such device, a stream that
// could not start. what() is a sentence fit to show the user.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Audio {

class AudioBackendError : public std::runtime_error {
public:
    enum class Kind {
        serverUnavailable, // no audio server could be reached
        deviceUnavailable, // the chosen input does not exist (any more)
        streamFailed, // the server refused or dropped the recording stream
        timedOut, // the server did not answer in time
    };

    AudioBackendError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace Platform::Audio
