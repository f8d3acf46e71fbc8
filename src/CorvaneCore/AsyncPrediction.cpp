// AsyncPrediction.cpp - a prediction offloaded to a worker queue.
#include "CorvaneCore/AsyncPrediction.h"

#include "Platform/Async/Offload.h"
#include "Platform/ModelRuntime/MLModel.h"

namespace CorvaneCore {

using Platform::ModelRuntime::MLDictionaryFeatureProvider;

// Hands the prediction to the queue as a closure and suspends until its output or error comes
// back. The closure holds its own shares of model and input, so neither depends on the caller
// keeping its pointers.
Platform::Async::Task<MLDictionaryFeatureProvider> asyncPrediction(Platform::Async::WorkQueue& queue,
    std::shared_ptr<Platform::ModelRuntime::MLModel> model,
    std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> input)
{
    auto work = [model, input] { return model->prediction(*input); };
    MLDictionaryFeatureProvider output = co_await Platform::Async::offload(queue, std::move(work));
    co_return output;
}

} // namespace CorvaneCore
