// CaptureConversion.h - the capture's conversion task: raw tap buffers in, buffers in the capture's
// reference format out. Internal to MacAudioCaptureService.
//
// The task itself runs on the main loop and only moves buffers; each copy or conversion runs on the
// work queue (off the main thread), one at a time and in order. It ends when the raw stream has
// ended and everything in it was delivered (then the converter's tail is flushed and the output
// finished), or when the output's consumer has gone away.
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Audio/AudioConverter.h"
#include "TavrinMac/Capture/CaptureEngine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace TavrinMac::Capture {

// Copies or converts tap buffers into the reference format; keeps one converter per source format.
// One thread at a time (the work queue's current worker).
class CaptureConverter {
public:
    explicit CaptureConverter(Platform::Audio::AudioFormat referenceFormat);

    struct Result {
        Platform::Audio::SharedAudioPCMBuffer buffer; // nothing to deliver when empty
        bool dropped = false; // the input could not be converted
    };
    // A buffer in the reference format is copied out of the tap's pool (its own storage, so
    // consumers may keep it as long as they like); others go through the cached converter.
    Result process(const Platform::Audio::AudioPCMBuffer& input);
    // What the resampler still holds at the end of the capture, followed by a little silence.
    Platform::Audio::SharedAudioPCMBuffer flush();

private:
    Platform::Audio::SharedAudioPCMBuffer convert(const Platform::Audio::AudioPCMBuffer& input);

    Platform::Audio::AudioFormat m_referenceFormat;
    std::optional<Platform::Audio::AudioFormat> m_sourceFormat;
    std::unique_ptr<Platform::Audio::AudioConverter> m_converter;
};

// The conversion task of one capture. `onLevel` is called on the main thread with each level the
// tap measured; `queue` must outlive the task.
Platform::Async::Task<void> runCaptureConversion(RawReceiver raw,
    Platform::Async::ChannelSender<Platform::Audio::SharedAudioPCMBuffer> output,
    Platform::Audio::AudioFormat referenceFormat, Platform::Async::WorkQueue* queue, std::function<void(float)> onLevel,
    std::shared_ptr<std::atomic<std::size_t>> droppedBuffers);

} // namespace TavrinMac::Capture
