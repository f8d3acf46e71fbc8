// CaptureStartError.h - why a microphone capture start ended without a stream.
//
// Thrown by MacAudioCaptureService::start() next to the audio system's own AudioBackendError.
// what() is the fixed English text; the session controller localises the stall message itself.
#pragma once

#include <exception>

namespace TavrinMac {

class CaptureStartError : public std::exception {
public:
    enum class Kind {
        // The audio system did not bring the microphone up within the start time-out.
        audioSystemStalled,
        // Start was called while recording, or a later start or stop overtook this one.
        superseded,
    };

    explicit CaptureStartError(Kind kind)
        : m_kind(kind)
    {
    }
    static CaptureStartError audioSystemStalled() { return CaptureStartError(Kind::audioSystemStalled); }
    static CaptureStartError superseded() { return CaptureStartError(Kind::superseded); }

    Kind kind() const { return m_kind; }
    // "The audio system is not responding — recording cancelled." or
    // "The recording was replaced by a newer start or stop."
    const char* what() const noexcept override;

    friend bool operator==(const CaptureStartError& a, const CaptureStartError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace TavrinMac
