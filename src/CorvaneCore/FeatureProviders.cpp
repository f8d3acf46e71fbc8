// FeatureProviders.cpp - thin wrapper over the runtime's dictionary provider.
#include "CorvaneCore/FeatureProviders.h"

namespace CorvaneCore {

Platform::ModelRuntime::MLDictionaryFeatureProvider makeDictionaryFeatureProvider(
    Platform::ModelRuntime::MLDictionaryFeatureProvider::Dictionary features)
{
    return Platform::ModelRuntime::MLDictionaryFeatureProvider(std::move(features));
}

} // namespace CorvaneCore
