// AnalyzerInputConverter.h - brings captured buffers into the analyser's audio format, one at a time,
// for the streaming engine's feeding task.
//
// When the captured format already is the analyser's format, or no converter can be made between
// them, buffers pass through unchanged. The converter keeps its filter state between buffers, so the
// buffers of one capture must go through one instance, in order. One thread at a time; never the main
// thread (conversion allocates and resamples).
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Platform/Speech/AnalyzerAudioFormat.h"
#include "Platform/Speech/AnalyzerInput.h"

#include <memory>
#include <optional>

namespace Platform::Audio {
class AudioConverter;
}

namespace TavrinMac {

class AnalyzerInputConverter {
public:
    AnalyzerInputConverter(const Platform::Audio::AudioFormat& capturedFormat,
        const Platform::Speech::AnalyzerAudioFormat& analyzerFormat);
    ~AnalyzerInputConverter();
    AnalyzerInputConverter(const AnalyzerInputConverter&) = delete;
    AnalyzerInputConverter& operator=(const AnalyzerInputConverter&) = delete;

    // True when buffers are converted, false when they pass through.
    bool hasConverter() const { return m_converter != nullptr; }

    // The analyser input for `buffer`; nothing when the buffer is dropped (no output buffer could be
    // made, or the conversion failed). Feeding goes on after a dropped buffer.
    std::optional<Platform::Speech::AnalyzerInput> convert(const Platform::Audio::AudioPCMBuffer& buffer);

    // Frames to make room for when converting `frameLength` frames at `bufferRate` to `analyzerRate`:
    // the rate ratio times the length, truncated, at least 1. Nothing when that is not a finite frame
    // count (a rate of 0, or more frames than a buffer can hold).
    static std::optional<Platform::Audio::AudioPCMBuffer::FrameCount> outputCapacity(
        double analyzerRate, Platform::Audio::AudioPCMBuffer::FrameCount frameLength, double bufferRate);

    // The analyser's format as a PCM buffer format (16-bit, interleaved); nothing for an invalid one.
    static std::optional<Platform::Audio::AudioFormat> bufferFormat(
        const Platform::Speech::AnalyzerAudioFormat& format);

    // The samples of `buffer` as they are, as 16-bit interleaved frames (float samples are scaled and
    // clipped, as 16-bit capture would have stored them).
    static Platform::Speech::AnalyzerInput passThrough(const Platform::Audio::AudioPCMBuffer& buffer);

private:
    std::unique_ptr<Platform::Audio::AudioConverter> m_converter;
};

} // namespace TavrinMac
