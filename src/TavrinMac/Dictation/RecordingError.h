// RecordingError.h - why the last dictation attempt failed, with the text the views show.
//
// Not thrown: the session controller stores it in its error state. Equal when kind and message are.
#pragma once

#include <exception>
#include <string>

namespace TavrinMac {

class RecordingError : public std::exception {
public:
    enum class Kind {
        captureFailed,
        rescueSaveFailed,
        modelMissing,
        noTextRecognized,
        noAudioInput,
        audioSystemStalled,
    };

    static RecordingError captureFailed(std::string message)
    {
        return RecordingError(Kind::captureFailed, std::move(message));
    }
    static RecordingError rescueSaveFailed(std::string message)
    {
        return RecordingError(Kind::rescueSaveFailed, std::move(message));
    }
    static RecordingError modelMissing() { return RecordingError(Kind::modelMissing); }
    static RecordingError noTextRecognized() { return RecordingError(Kind::noTextRecognized); }
    static RecordingError noAudioInput() { return RecordingError(Kind::noAudioInput); }
    static RecordingError audioSystemStalled() { return RecordingError(Kind::audioSystemStalled); }

    Kind kind() const { return m_kind; }
    // The payload of captureFailed and rescueSaveFailed; empty for the others.
    const std::string& detail() const { return m_detail; }

    // The user-facing text: "Recording failed: " + message, "Couldn't save audio: " + message,
    // "No speech model installed", "No text was recognized — the dictation was not saved",
    // "No audio input available", or the stall text in the user's language.
    std::string message() const;
    const char* what() const noexcept override;

    friend bool operator==(const RecordingError& a, const RecordingError& b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

private:
    explicit RecordingError(Kind kind, std::string detail = {});

    Kind m_kind;
    std::string m_detail;
    std::string m_message;
};

} // namespace TavrinMac
