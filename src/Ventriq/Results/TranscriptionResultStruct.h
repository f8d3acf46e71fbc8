// TranscriptionResultStruct.h - the plain-value twin of TranscriptionResult, without locks.
#pragma once

#include "CorvaneCore/JsonCoder.h"
#include "Ventriq/Results/TranscriptionSegment.h"
#include "Ventriq/Results/TranscriptionTimings.h"

#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct TranscriptionResultStruct {
    std::string text {};
    std::vector<TranscriptionSegment> segments {};
    std::string language {};
    TranscriptionTimings timings {};
    std::optional<float> seekTime {};

    // Keys "text", "segments", "language", "timings", "seekTime"; "seekTime" is left out when absent
    // and optional when decoding.
    CorvaneCore::Json toJson() const;
    static TranscriptionResultStruct fromJson(const CorvaneCore::Json& json);
};

} // namespace Ventriq
