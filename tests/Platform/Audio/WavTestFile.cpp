// WavTestFile.cpp - fixture samples as float buffers, and slicing.
#include "WavTestFile.h"

#include <algorithm>
#include <cstdint>

namespace Platform::Audio::Testing {

std::unique_ptr<AudioPCMBuffer> readWavFile(const std::string& path)
{
    // The qualification matters: inside this namespace the bare name would find this very
    // function.
    const Tavrin::Testing::WavFile wav = Tavrin::Testing::readWavFile(path);
    const auto channels = static_cast<std::uint32_t>(wav.channels);
    const auto frames = static_cast<AudioPCMBuffer::FrameCount>(wav.frameCount());
    auto buffer = AudioPCMBuffer::create(AudioFormat::standard(wav.sampleRate, channels), frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        auto samples = buffer->floatChannel(channel);
        // Picks one channel out of interleaved samples: in stereo, frame 3 of channel 1 is sample
        // 3 * 2 + 1 = 7. Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
        for (std::size_t frame = 0; frame < frames; ++frame)
            samples[frame] = static_cast<float>(wav.samples[frame * channels + channel]) / 32768.0f;
    }
    return buffer;
}

// `frames` must be above zero, since `start` advances by it. An empty source gives an empty list.
std::vector<std::unique_ptr<AudioPCMBuffer>> sliceBuffer(
    const AudioPCMBuffer& source, AudioPCMBuffer::FrameCount frames)
{
    std::vector<std::unique_ptr<AudioPCMBuffer>> slices;
    const AudioFormat& format = source.format();
    for (AudioPCMBuffer::FrameCount start = 0; start < source.frameLength(); start += frames) {
        // The last slice takes what is left: 10000 frames cut by 4096 give 4096, 4096 and 1808.
        // Each slice is created at its own length, so even the last one is full.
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

} // namespace Platform::Audio::Testing
