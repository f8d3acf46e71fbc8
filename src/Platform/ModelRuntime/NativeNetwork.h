// NativeNetwork.h - the C++ network behind a compiled model, chosen by its architecture id.
//
// The runtime calls predict() from one thread at a time (MLModel serialises predictions).
#pragma once

#include "Platform/ModelRuntime/MLFeatureProvider.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Platform::ModelRuntime {

struct NativeNetworkContext;

class NativeNetwork {
public:
    using Outputs = std::map<std::string, MLMultiArray, std::less<>>;

    virtual ~NativeNetwork() = default;

    // One inference. Every declared input is present in `inputs` as a multi-array of a declared shape
    // and the declared element type, and nothing else is. Returns every declared output with a declared
    // shape, in any element type (the runtime converts to the declared one). May throw on failure; the
    // runtime reports that as MLModelError.
    virtual Outputs predict(const MLFeatureProvider& inputs) = 0;
};

// Builds a network for a model folder, reading its own weights from context.weightFiles. May throw
// (for instance on a bad weight file); the runtime reports that as a load error.
using NativeNetworkFactory = std::function<std::unique_ptr<NativeNetwork>(const NativeNetworkContext& context)>;

} // namespace Platform::ModelRuntime
