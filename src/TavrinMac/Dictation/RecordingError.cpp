/*
 * Turns a failure kind and its detail into the text shown to the user, and keeps a copy of that
 * text for what().
 */
#include "TavrinMac/Dictation/RecordingError.h"

#include "Platform/Foundation/Localized.h"

namespace TavrinMac {

// message() reads m_kind and m_detail, so m_message must stay declared after both.
RecordingError::RecordingError(Kind kind, std::string detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_message(message())
{
}

std::string RecordingError::message() const
{
    switch (m_kind) {
    case Kind::captureFailed:
        return "Recording failed: " + m_detail;
    case Kind::rescueSaveFailed:
        return "Couldn't save audio: " + m_detail;
    case Kind::modelMissing:
        return "No speech model installed";
    case Kind::noTextRecognized:
        return "No text was recognized — the dictation was not saved";
    case Kind::noAudioInput:
        return "No audio input available";
    case Kind::audioSystemStalled:
        return Platform::Foundation::localized("The audio system is not responding — recording cancelled.");
    }
    return {};
}

// The pointer is into m_message, so it is valid only while this error lives unchanged.
const char* RecordingError::what() const noexcept { return m_message.c_str(); }

} // namespace TavrinMac
