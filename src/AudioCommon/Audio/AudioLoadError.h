// AudioLoadError.h - a failure to read an audio file, with its user-facing text.
#pragma once

#include <exception>
#include <string>

namespace AudioCommon {

// Carries a load failure as a kind, a payload and a finished sentence. The private constructor
// leaves the named factories as the way to make one, so a payload comes with unsupportedFormat and
// is empty for the other kinds. The sentence is composed once, at construction, and what() only
// points into it.
class AudioLoadError : public std::exception {
public:
    enum class Kind {
        unsupportedFormat, // payload: what is unsupported
        bufferCreationFailed,
        noFloatData,
        invalidWAVFile,
    };

    static AudioLoadError unsupportedFormat(std::string text)
    {
        return AudioLoadError(Kind::unsupportedFormat, std::move(text));
    }
    static AudioLoadError bufferCreationFailed() { return AudioLoadError(Kind::bufferCreationFailed, {}); }
    static AudioLoadError noFloatData() { return AudioLoadError(Kind::noFloatData, {}); }
    static AudioLoadError invalidWAVFile() { return AudioLoadError(Kind::invalidWAVFile, {}); }

    Kind kind() const { return m_kind; }
    const std::string& payload() const { return m_payload; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    AudioLoadError(Kind kind, std::string payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
        // Reads the members, because the payload parameter has already been moved from. A payload
        // of "x" gives "Unsupported audio format: x".
        switch (m_kind) {
        case Kind::unsupportedFormat:
            m_description = "Unsupported audio format: " + m_payload;
            break;
        case Kind::bufferCreationFailed:
            m_description = "Failed to create audio buffer";
            break;
        case Kind::noFloatData:
            m_description = "No float channel data available";
            break;
        case Kind::invalidWAVFile:
            m_description = "Invalid WAV file format";
            break;
        }
    }

    Kind m_kind;
    std::string m_payload;
    // Kept as a member because what() returns its c_str(), which must stay valid while the
    // exception lives.
    std::string m_description;
};

} // namespace AudioCommon
