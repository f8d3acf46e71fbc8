// AsyncPrediction.h - running a model's prediction off the calling loop.
//
// The prediction runs on `queue` (a worker) and the task resumes on its own loop with the output, or
// with the prediction's error rethrown there. The input is kept alive by the task until the work ends.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"

#include <memory>

namespace Platform::ModelRuntime {
class MLModel;
}

namespace CorvaneCore {

// The model must outlive the task. Throws what MLModel::prediction throws; CancellationError when the
// queue drops the work before it runs.
Platform::Async::Task<Platform::ModelRuntime::MLDictionaryFeatureProvider> asyncPrediction(
    Platform::Async::WorkQueue& queue, std::shared_ptr<Platform::ModelRuntime::MLModel> model,
    std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> input);

} // namespace CorvaneCore
