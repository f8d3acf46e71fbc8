// AnalyzerAudioFormat.h - the PCM format an analyser takes its input in.
#pragma once

#include <cstdint>

namespace Platform::Speech {

enum class AnalyzerSampleType { int16 };

struct AnalyzerAudioFormat {
    double sampleRate = 16000.0;
    std::uint32_t channelCount = 1;
    AnalyzerSampleType sampleType = AnalyzerSampleType::int16;

    friend bool operator==(const AnalyzerAudioFormat&, const AnalyzerAudioFormat&) = default;
};

} // namespace Platform::Speech
