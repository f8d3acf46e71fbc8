// CaptureConversion.cpp - copying and converting captured buffers off the main thread.
#include "TavrinMac/Capture/CaptureConversion.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/Offload.h"

namespace TavrinMac::Capture {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;

namespace {

    // Enough silence to push the resampler's delay line out at the end of a capture.
    constexpr AudioPCMBuffer::FrameCount flushFrames = 2048;

} // namespace

CaptureConverter::CaptureConverter(AudioFormat referenceFormat)
    : m_referenceFormat(referenceFormat)
{
}

CaptureConverter::Result CaptureConverter::process(const AudioPCMBuffer& input)
{
    if (input.format() == m_referenceFormat) {
        SharedAudioPCMBuffer copy = input.copy();
        return { copy, !copy };
    }
    if (m_sourceFormat != input.format()) {
        // Cached also when creation fails: buffers of this format are dropped until it changes.
        m_sourceFormat = input.format();
        m_converter = Platform::Audio::AudioConverter::create(input.format(), m_referenceFormat);
    }
    if (!m_converter)
        return { nullptr, true };
    SharedAudioPCMBuffer converted = convert(input);
    if (!converted)
        return { nullptr, true };
    // While the resampler's filter fills it may hand back nothing yet.
    return { converted->frameLength() > 0 ? converted : nullptr, false };
}

SharedAudioPCMBuffer CaptureConverter::convert(const AudioPCMBuffer& input)
{
    const auto capacity = Platform::Audio::AudioConverter::captureOutputCapacity(
        input.format().sampleRate(), m_referenceFormat.sampleRate(), input.frameLength());
    if (!capacity)
        return nullptr;
    std::shared_ptr<AudioPCMBuffer> output = AudioPCMBuffer::create(m_referenceFormat, *capacity);
    if (!output)
        return nullptr;
    try {
        m_converter->convert(input, *output);
    } catch (const Platform::Audio::AudioConverterError&) {
        return nullptr;
    }
    return output;
}

SharedAudioPCMBuffer CaptureConverter::flush()
{
    if (!m_converter || !m_sourceFormat)
        return nullptr;
    std::unique_ptr<AudioPCMBuffer> silence = AudioPCMBuffer::create(*m_sourceFormat, flushFrames);
    if (!silence)
        return nullptr;
    silence->setFrameLength(flushFrames);
    SharedAudioPCMBuffer tail = convert(*silence);
    return tail && tail->frameLength() > 0 ? tail : nullptr;
}

Platform::Async::Task<void> runCaptureConversion(RawReceiver raw,
    Platform::Async::ChannelSender<SharedAudioPCMBuffer> output, AudioFormat referenceFormat,
    Platform::Async::WorkQueue* queue, std::function<void(float)> onLevel,
    std::shared_ptr<std::atomic<std::size_t>> droppedBuffers)
{
    auto converter = std::make_shared<CaptureConverter>(referenceFormat);
    bool consumerGone = false;
    try {
        while (true) {
            std::optional<CaptureItem> item = co_await Platform::Async::next(raw);
            if (!item)
                break;
            if (item->level && onLevel)
                onLevel(*item->level);
            if (!item->buffer)
                continue;
            SharedAudioPCMBuffer input = std::move(item->buffer);
            item.reset();
            auto work = [converter, input]() { return converter->process(*input); };
            input = nullptr; // the pool buffer goes back as soon as the work is done
            CaptureConverter::Result result = co_await Platform::Async::offload(*queue, std::move(work));
            if (result.dropped)
                droppedBuffers->fetch_add(1, std::memory_order_relaxed);
            if (result.buffer && !output.yield(std::move(result.buffer))) {
                consumerGone = true;
                break;
            }
        }
        if (!consumerGone) {
            auto work = [converter]() { return converter->flush(); };
            SharedAudioPCMBuffer tail = co_await Platform::Async::offload(*queue, std::move(work));
            if (tail)
                output.yield(std::move(tail));
        }
    } catch (const Platform::Async::CancellationError&) {
        // The work queue went away: end the output with what was delivered.
    }
    raw.cancel();
    output.finish();
}

} // namespace TavrinMac::Capture
