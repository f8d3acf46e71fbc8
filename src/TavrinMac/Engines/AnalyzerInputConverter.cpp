/*
 * Turns captured PCM buffers into 16-bit interleaved samples for the speech analyser. The
 * constructor decides once whether a resampling converter is needed; convert then either runs it
 * into a freshly sized buffer or goes straight to passThrough. Both ways end in passThrough, which
 * does the final interleaving and the scaling of float samples. A buffer that cannot be converted
 * yields nothing instead of an exception.
 */
#include "TavrinMac/Engines/AnalyzerInputConverter.h"

#include "Platform/Audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace TavrinMac {

using Platform::Audio::AudioConverter;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Speech::AnalyzerAudioFormat;
using Platform::Speech::AnalyzerInput;

namespace {

    std::int16_t toInt16(float sample)
    {
        // NaN and infinities become silence; clamp would let NaN through, and its conversion to an
        // integer has no defined value.
        if (!std::isfinite(sample))
            return 0;
        // Clamping first keeps the product within 16 bits: 1.5 gives 32767 and -1.0 gives -32767,
        // so -32768 never occurs.
        return static_cast<std::int16_t>(std::lrintf(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    }

} // namespace

AnalyzerInputConverter::AnalyzerInputConverter(
    const AudioFormat& capturedFormat, const AnalyzerAudioFormat& analyzerFormat)
{
    const auto target = bufferFormat(analyzerFormat);
    if (target && *target != capturedFormat)
        m_converter = AudioConverter::create(capturedFormat, *target);
}

// Defined here because the header only forward-declares AudioConverter, and unique_ptr needs the
// complete type to delete it.
AnalyzerInputConverter::~AnalyzerInputConverter() = default;

std::optional<AnalyzerInput> AnalyzerInputConverter::convert(const AudioPCMBuffer& buffer)
{
    if (!m_converter)
        return passThrough(buffer);
    const auto capacity
        = outputCapacity(m_converter->outputFormat().sampleRate(), buffer.frameLength(), buffer.format().sampleRate());
    if (!capacity)
        return std::nullopt;
    auto output = AudioPCMBuffer::create(m_converter->outputFormat(), *capacity);
    if (!output)
        return std::nullopt;
    try {
        m_converter->convert(buffer, *output);
    } catch (const Platform::Audio::AudioConverterError&) {
        return std::nullopt;
    }
    // The converter's output is already 16-bit and interleaved, so this only copies the samples.
    return passThrough(*output);
}

std::optional<AudioPCMBuffer::FrameCount> AnalyzerInputConverter::outputCapacity(
    double analyzerRate, AudioPCMBuffer::FrameCount frameLength, double bufferRate)
{
    // For example, 4096 frames at 44100 Hz going to 16000 Hz give 1486.08, hence room for 1486. A
    // bufferRate of 0 gives infinity or NaN, which the next test rejects.
    const double frames = analyzerRate * static_cast<double>(frameLength) / bufferRate;
    if (!std::isfinite(frames) || frames < 0.0
        || frames >= static_cast<double>(std::numeric_limits<AudioPCMBuffer::FrameCount>::max()) + 1.0)
        return std::nullopt;
    // One frame at 48000 Hz going to 16000 Hz would truncate to 0; the minimum keeps the output
    // buffer from having no room.
    return std::max<AudioPCMBuffer::FrameCount>(1, static_cast<AudioPCMBuffer::FrameCount>(frames));
}

std::optional<AudioFormat> AnalyzerInputConverter::bufferFormat(const AnalyzerAudioFormat& format)
{
    switch (format.sampleType) {
    case Platform::Speech::AnalyzerSampleType::int16:
        return AudioFormat::make(Platform::Audio::CommonFormat::int16, format.sampleRate, format.channelCount,
            Platform::Audio::ChannelLayout::interleaved);
    }
    return std::nullopt;
}

AnalyzerInput AnalyzerInputConverter::passThrough(const AudioPCMBuffer& buffer)
{
    const AudioFormat& format = buffer.format();
    const std::uint32_t channels = format.channelCount();
    const std::size_t frames = buffer.frameLength();
    AnalyzerInput input;
    // Interleaved samples are already in the right order, so they are taken in one run.
    if (format.isInterleaved()) {
        if (buffer.hasInt16Data()) {
            const auto samples = buffer.interleavedInt16();
            input.samples.assign(samples.begin(), samples.end());
        } else {
            const auto samples = buffer.interleavedFloat();
            input.samples.reserve(samples.size());
            for (float sample : samples)
                input.samples.push_back(toInt16(sample));
        }
        return input;
    }
    // Separate channels are woven together, and the full size is needed first because each channel
    // writes to scattered places: in stereo, frame 3 of channel 1 goes to index 3 * 2 + 1 = 7.
    input.samples.resize(frames * channels);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        if (buffer.hasInt16Data()) {
            const auto samples = buffer.int16Channel(channel);
            for (std::size_t frame = 0; frame < frames; ++frame)
                input.samples[frame * channels + channel] = samples[frame];
        } else {
            const auto samples = buffer.floatChannel(channel);
            for (std::size_t frame = 0; frame < frames; ++frame)
                input.samples[frame * channels + channel] = toInt16(samples[frame]);
        }
    }
    return input;
}

} // namespace TavrinMac
