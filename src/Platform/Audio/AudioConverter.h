// AudioConverter.h - converts PCM buffers from one AudioFormat to another: sample type, layout,
// channel count and sample rate (libsamplerate, band-limited sinc).
//
// A converter is a stream: it keeps the resampler's filter state from one buffer to the next, so a
// run of buffers converts as one continuous signal, delayed by the filter's latency. It never
// flushes that tail by itself (capture keeps going). Channels: output channel c takes input channel
// c; a mono input fills every output channel; further output channels are silent; input channels
// beyond the output's count are left out (no down-mix, so channel 0 stays the first microphone).
// One thread at a time; not for audio I/O threads (it allocates working space as buffers grow).
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct SRC_STATE_tag;

namespace Platform::Audio {

class AudioConverterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AudioConverter {
public:
    // A converter between the two formats, or nullptr when the resampler cannot be set up.
    static std::unique_ptr<AudioConverter> create(const AudioFormat& inputFormat, const AudioFormat& outputFormat);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& inputFormat() const { return m_input; }
    const AudioFormat& outputFormat() const { return m_output; }

    // Takes every frame of `input` and writes the frames ready so far into `output`, from its start,
    // setting its frame length (possibly 0 while the filter fills). Frames that do not fit stay
    // queued for the next call. Throws AudioConverterError when a buffer's format is not the
    // converter's or the resampler reports an error.
    void convert(const AudioPCMBuffer& input, AudioPCMBuffer& output);

    // Output capacity for converting a capture buffer of `frameLength` frames into the capture's
    // reference format: the rate ratio times the length, truncated, plus 1024 frames of headroom.
    // Nothing when a rate is not above 0 or the count does not fit 32 bits.
    static std::optional<AudioPCMBuffer::FrameCount> captureOutputCapacity(
        double inputSampleRate, double outputSampleRate, AudioPCMBuffer::FrameCount frameLength);

private:
    AudioConverter(const AudioFormat& inputFormat, const AudioFormat& outputFormat);
    void mapChannels(const AudioPCMBuffer& input, std::vector<float>& destination) const;
    void resample(std::vector<float>& mapped);
    void writeOutput(AudioPCMBuffer& output);

    AudioFormat m_input;
    AudioFormat m_output;
    SRC_STATE_tag* m_resampler = nullptr;
    std::vector<float> m_mapped; // interleaved, output channel count, input rate
    std::vector<float> m_resampled; // scratch for one resampler pass
    std::vector<float> m_pending; // interleaved frames ready for output
};

} // namespace Platform::Audio
