// BatchOnStop.h - a batch dictation without the voice-activity model: the whole recording, once capture ends.
//
// Threads: the recording is gathered (first channel, linearly resampled to 16 kHz) by a task on a
// background executor, so the main thread does none of that copying; the speech check and the engine
// call then run in a task on the main loop.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace TavrinMac {

// Whether a whole recording (mono, 16 kHz) holds speech: true or false, or no value when it cannot
// tell. Runs in a task on the main loop; the samples stay valid until its task has returned.
using SpeechCheck = std::function<Platform::Async::Task<std::optional<bool>>(std::span<const float>)>;

// Gathers `input` (buffers in `format`) until it ends, then asks `speechCheck` about the recording and,
// unless it answers false, sends it to `engine`'s batch operation at 16,000 Hz: a non-empty text is
// yielded once as a final result. An empty recording, a "no speech" answer, an empty text or a failed
// engine call yield nothing. `output` is finished exactly once at the end. Ending `output` from the
// consumer's side cancels the work (the engine is not called after that). Returns at once.
// `mainLoop` and `backgroundExecutor` (never the main loop) must outlive the work. Any thread.
void runBatchOnStop(Platform::Async::MainLoop& mainLoop, Platform::Async::MainLoop& backgroundExecutor,
    Platform::Async::ChannelSender<TranscriptionResult> output, Platform::Audio::AudioFormat format,
    AudioBufferStream input, SpeechCheck speechCheck, std::shared_ptr<SpeechEngine> engine,
    Platform::Locale::Locale locale);

} // namespace TavrinMac
