/*
 * Drives asyncPrediction with a loop and a work queue that advance when the test tells them to, so
 * the state between the steps can be checked. A doubling network is registered under a name, a
 * manifest written to a temporary folder refers to that name, and the model loaded from it serves
 * two tasks. One task gets 1.5 and the other gets -1, which makes the network throw. Each task
 * writes into an outcome object it shares with the test.
 */
#include "CorvaneCore/AsyncPrediction.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace CorvaneCore;
using namespace Platform::ModelRuntime;

namespace {

// Doubles "x"; fails when it is negative.
class DoublingNetwork final : public NativeNetwork {
public:
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const float x = inputs.featureValue("x")->multiArrayValue()->floatValue(0);
        // The check comes before the output array is built, so a negative input yields an
        // exception and no partial output. For 1.5 the result is 3.
        if (x < 0)
            throw std::runtime_error("negative input");
        MLMultiArray y({ 1 }, MLMultiArrayDataType::float32);
        y.setFloatValue(0, 2 * x);
        Outputs outputs;
        outputs.emplace("y", std::move(y));
        return outputs;
    }
};

std::shared_ptr<const MLFeatureProvider> inputOf(float x)
{
    MLMultiArray array({ 1 }, MLMultiArrayDataType::float32);
    array.setFloatValue(0, x);
    return std::make_shared<MLDictionaryFeatureProvider>(
        MLDictionaryFeatureProvider::Dictionary { { "x", MLFeatureValue(std::move(array)) } });
}

struct PredictionOutcome {
    std::optional<float> y;
    std::string error;
};

// The shared pointers are taken by value so the coroutine frame keeps the model, input and outcome
// alive while suspended. The queue is held by reference and has to outlive the task.
Platform::Async::Task<> predictInTask(Platform::Async::WorkQueue& queue, std::shared_ptr<MLModel> model,
    std::shared_ptr<const MLFeatureProvider> input, std::shared_ptr<PredictionOutcome> outcome)
{
    try {
        MLDictionaryFeatureProvider output = co_await asyncPrediction(queue, model, input);
        outcome->y = output.featureValue("y")->multiArrayValue()->floatValue(0);
    } catch (const MLModelError& error) {
        // The network throws a plain runtime_error, yet this handler expects MLModelError, so the
        // test also shows that the error arrives converted with its text kept.
        outcome->error = error.what();
    }
}

} // namespace

TEST(AsyncPrediction, runsOnTheWorkQueueAndResumesWithTheOutputOrTheError)
{
    // The name has to equal the manifest's architecture below, and registration comes before the
    // load.
    registerArchitecture("doubling", [](const NativeNetworkContext&) { return std::make_unique<DoublingNetwork>(); });
    Tavrin::Testing::TemporaryFolder temporary;
    CompiledModelManifest manifest;
    manifest.architecture = "doubling";
    manifest.description.inputs = { { "x", { 1 }, MLMultiArrayDataType::float32 } };
    manifest.description.outputs = { { "y", { 1 }, MLMultiArrayDataType::float32 } };
    manifest.write(temporary.path() / "Doubling.mlmodelc");
    std::shared_ptr<MLModel> model = MLModel::load(temporary.path() / "Doubling.mlmodelc", MLComputeUnits::cpuOnly);

    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto doubled = std::make_shared<PredictionOutcome>();
    auto failed = std::make_shared<PredictionOutcome>();
    Platform::Async::startTask(loop, predictInTask(queue, model, inputOf(1.5f), doubled));
    Platform::Async::startTask(loop, predictInTask(queue, model, inputOf(-1.0f), failed));
    loop.runUntilIdle();
    // Nothing ran on the loop: both predictions wait for a worker.
    EXPECT_EQ(queue.pendingCount(), 2u);
    EXPECT_FALSE(doubled->y);

    // The predictions run here. The loop then needs another turn to carry the waiting tasks past
    // their co_await.
    queue.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(doubled->y, 3.0f);
    EXPECT_FALSE(failed->y);
    EXPECT_NE(failed->error.find("negative input"), std::string::npos) << failed->error;
    unregisterArchitecture("doubling");
}
