// ModelComputeOptions.h - the compute units each of the engine's four models runs on. A value.
//
// The encoder's default is the newer systems' choice, the neural-engine setting: every network runs
// on the CPU here, and the setting only tells a network which code path was asked for.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"

#include <optional>

namespace Ventriq {

struct ModelComputeOptions {
    using MLComputeUnits = Platform::ModelRuntime::MLComputeUnits;

    explicit ModelComputeOptions(MLComputeUnits melCompute = MLComputeUnits::cpuAndGpu,
        std::optional<MLComputeUnits> audioEncoderCompute = std::nullopt,
        MLComputeUnits textDecoderCompute = MLComputeUnits::cpuAndNeuralEngine,
        MLComputeUnits prefillCompute = MLComputeUnits::cpuOnly)
        : melCompute(melCompute)
        , audioEncoderCompute(audioEncoderCompute.value_or(MLComputeUnits::cpuAndNeuralEngine))
        , textDecoderCompute(textDecoderCompute)
        , prefillCompute(prefillCompute)
    {
    }

    MLComputeUnits melCompute;
    MLComputeUnits audioEncoderCompute;
    MLComputeUnits textDecoderCompute;
    MLComputeUnits prefillCompute;
};

} // namespace Ventriq
