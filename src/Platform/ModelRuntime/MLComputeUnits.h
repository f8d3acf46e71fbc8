// MLComputeUnits.h - which processors a model may run on.
//
// Every native network runs on the CPU here; the value is kept so callers read as on the original
// platform and so a network could choose a code path by it.
#pragma once

namespace Platform::ModelRuntime {

enum class MLComputeUnits {
    cpuOnly,
    cpuAndGpu,
    cpuAndNeuralEngine,
    all,
};

} // namespace Platform::ModelRuntime
