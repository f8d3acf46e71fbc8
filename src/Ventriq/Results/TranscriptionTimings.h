// TranscriptionTimings.h - the 34 stage timings (seconds) and counters of one transcription. A value.
//
// `pipelineStart` and `firstTokenTime` are absolute times that start at the largest finite double,
// so each measurement keeps the earliest time by taking the minimum; `inputAudioSeconds` starts at
// 0.001 and every other field at 0. Build with designated initialisers for the fields you fill.
// Counters (the fields named total...) are whole numbers held as doubles.
#pragma once

#include "CorvaneCore/JsonCoder.h"

#include <array>
#include <limits>

namespace Ventriq {

struct TranscriptionTimings {
    double pipelineStart = std::numeric_limits<double>::max();
    double firstTokenTime = std::numeric_limits<double>::max();
    double inputAudioSeconds = 0.001;
    double modelLoading = 0;
    double prewarmLoadTime = 0;
    double encoderLoadTime = 0;
    double decoderLoadTime = 0;
    double encoderSpecializationTime = 0;
    double decoderSpecializationTime = 0;
    double tokenizerLoadTime = 0;
    double audioLoading = 0;
    double audioProcessing = 0;
    double logmels = 0;
    double encoding = 0;
    double prefill = 0;
    double decodingInit = 0;
    double decodingLoop = 0;
    double decodingPredictions = 0;
    double decodingFiltering = 0;
    double decodingSampling = 0;
    double decodingFallback = 0;
    double decodingWindowing = 0;
    double decodingKvCaching = 0;
    double decodingWordTimestamps = 0;
    double decodingNonPrediction = 0;
    double totalAudioProcessingRuns = 0;
    double totalLogmelRuns = 0;
    double totalEncodingRuns = 0;
    double totalDecodingLoops = 0;
    double totalKVUpdateRuns = 0;
    double totalTimestampAlignmentRuns = 0;
    double totalDecodingFallbacks = 0;
    double totalDecodingWindows = 0;
    double fullPipeline = 0;

    // totalDecodingLoops / fullPipeline.
    double tokensPerSecond() const { return totalDecodingLoops / fullPipeline; }
    // fullPipeline / inputAudioSeconds.
    double realTimeFactor() const { return fullPipeline / inputAudioSeconds; }
    // inputAudioSeconds / fullPipeline.
    double speedFactor() const { return inputAudioSeconds / fullPipeline; }

    // One entry per field, in field order: its name (also its JSON key) and its member.
    struct Field {
        const char* name;
        double TranscriptionTimings::*member;
    };
    static const std::array<Field, 34>& fields();

    // Every key required.
    CorvaneCore::Json toJson() const;
    static TranscriptionTimings fromJson(const CorvaneCore::Json& json);
};

} // namespace Ventriq
