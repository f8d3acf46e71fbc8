// TranscriptionTimings.cpp - the field table and the JSON form of the timings.
#include "Ventriq/Results/TranscriptionTimings.h"

using CorvaneCore::decodeJsonKey;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;

namespace Ventriq {

// The one list that toJson(), fromJson() and the merging of timings all loop over. A new field
// needs its member, an entry here and a larger array size in both the declaration and this
// definition. The merge also picks some fields out by these names, so renaming one affects more
// than the JSON.
const std::array<TranscriptionTimings::Field, 34>& TranscriptionTimings::fields()
{
    using T = TranscriptionTimings;
    // Built once on first use, which the language makes thread-safe for a local static. Too many
    // entries fail to compile, but too few compile and leave trailing entries with a null name and
    // a null member pointer.
    static const std::array<Field, 34> table { {
        { "pipelineStart", &T::pipelineStart },
        { "firstTokenTime", &T::firstTokenTime },
        { "inputAudioSeconds", &T::inputAudioSeconds },
        { "modelLoading", &T::modelLoading },
        { "prewarmLoadTime", &T::prewarmLoadTime },
        { "encoderLoadTime", &T::encoderLoadTime },
        { "decoderLoadTime", &T::decoderLoadTime },
        { "encoderSpecializationTime", &T::encoderSpecializationTime },
        { "decoderSpecializationTime", &T::decoderSpecializationTime },
        { "tokenizerLoadTime", &T::tokenizerLoadTime },
        { "audioLoading", &T::audioLoading },
        { "audioProcessing", &T::audioProcessing },
        { "logmels", &T::logmels },
        { "encoding", &T::encoding },
        { "prefill", &T::prefill },
        { "decodingInit", &T::decodingInit },
        { "decodingLoop", &T::decodingLoop },
        { "decodingPredictions", &T::decodingPredictions },
        { "decodingFiltering", &T::decodingFiltering },
        { "decodingSampling", &T::decodingSampling },
        { "decodingFallback", &T::decodingFallback },
        { "decodingWindowing", &T::decodingWindowing },
        { "decodingKvCaching", &T::decodingKvCaching },
        { "decodingWordTimestamps", &T::decodingWordTimestamps },
        { "decodingNonPrediction", &T::decodingNonPrediction },
        { "totalAudioProcessingRuns", &T::totalAudioProcessingRuns },
        { "totalLogmelRuns", &T::totalLogmelRuns },
        { "totalEncodingRuns", &T::totalEncodingRuns },
        { "totalDecodingLoops", &T::totalDecodingLoops },
        { "totalKVUpdateRuns", &T::totalKVUpdateRuns },
        { "totalTimestampAlignmentRuns", &T::totalTimestampAlignmentRuns },
        { "totalDecodingFallbacks", &T::totalDecodingFallbacks },
        { "totalDecodingWindows", &T::totalDecodingWindows },
        { "fullPipeline", &T::fullPipeline },
    } };
    return table;
}

Json TranscriptionTimings::toJson() const
{
    Json json = Json::object();
    // A start time that was never set is written as the largest finite double, which JSON can hold
    // as a number; an infinity could not be.
    for (const Field& field : fields())
        encodeJsonKey(json, field.name, this->*field.member);
    return json;
}

TranscriptionTimings TranscriptionTimings::fromJson(const Json& json)
{
    TranscriptionTimings timings;
    // Each field is overwritten, so none of the defaults, such as 0.001 for inputAudioSeconds,
    // remains in the returned value. Counters are read as doubles too.
    for (const Field& field : fields())
        timings.*field.member = decodeJsonKey<double>(json, field.name);
    return timings;
}

} // namespace Ventriq
