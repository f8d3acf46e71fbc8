// MLComputeUnits.h - which processors a model may run on.
//
// Every native network runs on the CPU; engines still pass the units their configuration asks for,
// so a network may choose a code path by them.
#pragma once

namespace Platform::ModelRuntime {

enum class MLComputeUnits {
    cpuOnly,
    cpuAndGpu,
    cpuAndNeuralEngine,
    all,
};

} // namespace Platform::ModelRuntime
