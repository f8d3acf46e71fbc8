// NativeNetworkContext.h - what a native network is given when a compiled model folder is loaded.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"
#include "Platform/ModelRuntime/MLModelDescription.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Platform::ModelRuntime {

struct NativeNetworkContext {
    // The compiled model folder (<Name>.mlmodelc).
    std::filesystem::path folder;
    std::string architecture;
    // The inputs and outputs model.json declares; the runtime checks every prediction against them.
    MLModelDescription description;
    // The weight files model.json lists, as full paths, each an existing regular file. The network
    // reads them itself (safetensors).
    std::vector<std::filesystem::path> weightFiles;
    MLComputeUnits computeUnits = MLComputeUnits::all;
};

} // namespace Platform::ModelRuntime
