// SpeechEngine.h - the one interface through which the session reaches every speech engine.
//
// Callers choose the operation by mode(): streaming engines get the live capture through
// transcribe(), batch engines finished audio through transcribeAudio(). The defaults of both stop the
// program: reaching them is a programming error. Engines are shared (std::shared_ptr) between the
// engine manager, which creates them, and the dictation that uses one.
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Async/Task.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/EngineID.h"
#include "TavrinMac/Engines/EngineTranscriptionMode.h"
#include "TavrinMac/Engines/TranscriptionResult.h"

#include <string>
#include <vector>

namespace TavrinMac {

using AudioBufferStream = Platform::Async::ChannelReceiver<Platform::Audio::SharedAudioPCMBuffer>;
using TranscriptionResultStream = Platform::Async::ChannelReceiver<TranscriptionResult>;

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    virtual EngineID id() const = 0;
    virtual EngineTranscriptionMode mode() const = 0;

    // Makes the engine ready for `locale` (the system engine installs speech assets; the model
    // engines do nothing). Main thread; throws the engine's failure.
    virtual Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) = 0;

    // Streaming: returns at once; consumes `stream` (buffers in `format`) until it ends and delivers
    // cumulative results on the returned stream, which it finishes when done. Cancelling the returned
    // stream stops the engine's work for it. Any thread.
    virtual TranscriptionResultStream transcribe(
        AudioBufferStream stream, Platform::Audio::AudioFormat format, Platform::Locale::Locale locale);

    // Batch: mono float samples at `sampleRate` Hz (callers pass 16,000) in, recognised text out.
    // Main thread; throws EngineError.
    virtual Platform::Async::Task<std::string> transcribeAudio(
        std::vector<float> samples, int sampleRate, Platform::Locale::Locale locale);
};

} // namespace TavrinMac
