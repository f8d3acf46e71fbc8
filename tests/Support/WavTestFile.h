// WavTestFile.h - the 16-bit PCM WAV fixtures as AudioPCMBuffers, for the audio and capture tests.
// Header-only: the tests that use it link Platform::Audio, the support library does not.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"
#include "Support/WavFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tavrin::Testing {

// The whole file as one float32 planar buffer; throws like readWavFile when the file cannot be read.
inline std::unique_ptr<Platform::Audio::AudioPCMBuffer> readWavBuffer(const std::string& path)
{
    using Platform::Audio::AudioPCMBuffer;
    const WavFile wav = readWavFile(path);
    const auto channels = static_cast<std::uint32_t>(wav.channels);
    const auto frames = static_cast<AudioPCMBuffer::FrameCount>(wav.frameCount());
    auto buffer = AudioPCMBuffer::create(Platform::Audio::AudioFormat::standard(wav.sampleRate, channels), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        auto samples = buffer->floatChannel(channel);
        for (std::size_t frame = 0; frame < frames; ++frame)
            samples[frame] = static_cast<float>(wav.samples[frame * channels + channel]) / 32768.0f;
    }
    return buffer;
}

// Splits `source` into buffers of at most `frames` frames each, in order.
inline std::vector<std::unique_ptr<Platform::Audio::AudioPCMBuffer>> sliceBuffer(
    const Platform::Audio::AudioPCMBuffer& source, Platform::Audio::AudioPCMBuffer::FrameCount frames)
{
    using Platform::Audio::AudioPCMBuffer;
    std::vector<std::unique_ptr<AudioPCMBuffer>> slices;
    const Platform::Audio::AudioFormat& format = source.format();
    for (AudioPCMBuffer::FrameCount start = 0; start < source.frameLength(); start += frames) {
        const auto length = std::min(frames, source.frameLength() - start);
        auto slice = AudioPCMBuffer::create(format, length);
        slice->setFrameLength(length);
        for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel) {
            auto from = source.floatChannel(channel).subspan(start, length);
            std::copy(from.begin(), from.end(), slice->floatChannel(channel).begin());
        }
        slices.push_back(std::move(slice));
    }
    return slices;
}

} // namespace Tavrin::Testing
