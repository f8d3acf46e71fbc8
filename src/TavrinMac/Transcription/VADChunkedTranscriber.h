// VADChunkedTranscriber.h - cuts a live batch dictation into utterances and transcribes them in turn.
//
// Every captured buffer (first channel, linearly resampled to 16 kHz) is gathered and fed to the
// streaming segmenter; at the end of a buffer in which a speech segment ended, everything gathered
// since the previous cut goes to the engine's batch operation. Utterance texts are joined with a
// space, or with a blank line when paragraph breaks are on and the pause before the utterance was at
// least 1.4 s. Each result carries the whole text so far; the last one is final.
//
// Threads: main-thread confined. The chunking run is a task on the main loop that holds the
// transcriber strongly once it has begun, so a transcriber the session lets go of at stop still
// finishes its last utterance; it is released on the main thread.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <memory>

namespace AudioCommon {
class StreamingVADProvider;
}
namespace Platform::Foundation {
class Preferences;
}
namespace SpeechVAD {
class StreamingVADProcessor;
}

namespace TavrinMac {

class WatchedVADProvider;

class VADChunkedTranscriber final : public std::enable_shared_from_this<VADChunkedTranscriber> {
public:
    // Pause before an utterance, in seconds, from which it starts a new paragraph.
    static constexpr double paragraphPause = 1.4;

    // `engine` is the dictation's batch engine; `vad` the loaded voice-activity model (shared with the
    // engine manager), over which the transcriber keeps its segmenter with the Silero preset.
    // `preferences` (read once per run for "paragraphBreaksEnabled") and `loop` must outlive every run.
    // Create it with std::make_shared. Main thread.
    VADChunkedTranscriber(Platform::Async::MainLoop& loop, std::shared_ptr<SpeechEngine> engine,
        std::shared_ptr<AudioCommon::StreamingVADProvider> vad, const Platform::Foundation::Preferences& preferences);
    ~VADChunkedTranscriber();
    VADChunkedTranscriber(const VADChunkedTranscriber&) = delete;
    VADChunkedTranscriber& operator=(const VADChunkedTranscriber&) = delete;

    // Returns at once a new result stream and starts the chunking run over `stream` (buffers in
    // `format`), which ends when `stream` ends, after the last utterance has been transcribed; the
    // result stream is then finished, whether or not anything was yielded. A consumer that stops
    // listening does not stop the run. A failed engine call loses that utterance only (its pause adds
    // to the next one). When the detector failed on every chunk it scored, the run cannot tell speech
    // from silence and transcribes the whole recording rather than dropping it. One run per
    // transcriber (a dictation). Main thread.
    TranscriptionResultStream transcribe(
        AudioBufferStream stream, Platform::Audio::AudioFormat format, Platform::Locale::Locale locale);

private:
    static Platform::Async::Task<void> chunkingRun(std::weak_ptr<VADChunkedTranscriber> transcriber,
        Platform::Async::ChannelSender<TranscriptionResult> output, AudioBufferStream input,
        Platform::Audio::AudioFormat format, Platform::Locale::Locale locale);

    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<SpeechEngine> m_engine;
    std::shared_ptr<WatchedVADProvider> m_vad;
    std::unique_ptr<SpeechVAD::StreamingVADProcessor> m_vadProcessor;
    const Platform::Foundation::Preferences& m_preferences;
};

} // namespace TavrinMac
