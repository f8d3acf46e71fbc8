// FeatureProviders.h - builds the model runtime's input providers for the engine's models.
#pragma once

#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"

namespace CorvaneCore {

// A dictionary feature provider over `features`, built by the runtime's own initialiser. When the
// runtime refuses the dictionary, its MLModelError reaches the caller unchanged. Any thread.
Platform::ModelRuntime::MLDictionaryFeatureProvider makeDictionaryFeatureProvider(
    Platform::ModelRuntime::MLDictionaryFeatureProvider::Dictionary features);

} // namespace CorvaneCore
