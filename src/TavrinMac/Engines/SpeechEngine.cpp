/*
 * Supplies defaults that end the program with a message naming the engine, so a concrete engine
 * overrides just the operation that its mode() announces.
 */
#include "TavrinMac/Engines/SpeechEngine.h"

#include "Platform/Foundation/Invariant.h"

namespace TavrinMac {

TranscriptionResultStream SpeechEngine::transcribe(
    AudioBufferStream, Platform::Audio::AudioFormat, Platform::Locale::Locale)
{
    TAVRIN_FATAL(std::string(rawValue(id())) + " does not support streaming transcription");
}

Platform::Async::Task<std::string> SpeechEngine::transcribeAudio(std::vector<float>, int, Platform::Locale::Locale)
{
    TAVRIN_FATAL(std::string(rawValue(id())) + " does not support batch transcription");
}

} // namespace TavrinMac
