#include "Platform/ModelRuntime/FlexibleShape.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace Platform::ModelRuntime;

namespace {

// Echoes "x" [1, n] as "y" [n, 1], so the output's flexible extent follows the input's.
class EchoNetwork : public NativeNetwork {
public:
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const MLMultiArray& x = *inputs.featureValue("x")->multiArrayValue();
        MLMultiArray y({ x.shape()[1], m_outputWidth }, MLMultiArrayDataType::float32);
        for (std::size_t i = 0; i < x.count(); ++i)
            y.setFloatValue(i * static_cast<std::size_t>(m_outputWidth), x.floatValue(i));
        Outputs outputs;
        outputs.emplace("y", std::move(y));
        return outputs;
    }

    std::int64_t m_outputWidth = 1;
};

} // namespace

TEST(FlexibleShape, aFlexibleExtentAcceptsAnySizeButTheRankAndFixedExtentsMustAgree)
{
    const std::vector<std::int64_t> declared { 1, kFlexibleExtent };
    EXPECT_TRUE(shapeMatches(declared, std::vector<std::int64_t> { 1, 1 }));
    EXPECT_TRUE(shapeMatches(declared, std::vector<std::int64_t> { 1, 3000 }));
    EXPECT_FALSE(shapeMatches(declared, std::vector<std::int64_t> { 2, 5 }));
    EXPECT_FALSE(shapeMatches(declared, std::vector<std::int64_t> { 1, 5, 1 }));
    EXPECT_FALSE(shapeMatches(declared, std::vector<std::int64_t> { 1, 0 }));

    CompiledModelManifest manifest = CompiledModelManifest::parse(R"({"formatVersion": 1, "architecture": "a",
        "inputs": [{"name": "x", "shape": [1, -1], "dataType": "float32"}],
        "outputs": [{"name": "y", "shape": [-1, 1], "dataType": "float16"}]})");
    EXPECT_EQ(manifest.description.inputs[0].shape, declared);
    EXPECT_EQ(CompiledModelManifest::parse(manifest.toJson()).toJson(), manifest.toJson());
    EXPECT_THROW(CompiledModelManifest::parse(R"({"formatVersion": 1, "architecture": "a",
        "inputs": [{"name": "x", "shape": [1, -2], "dataType": "float32"}],
        "outputs": [{"name": "y", "shape": [1], "dataType": "float16"}]})"),
        MLModelError);
}

TEST(FlexibleShape, predictionTakesInputsOfAnyLengthAndChecksTheOutputsFixedExtents)
{
    Tavrin::Testing::TemporaryFolder temporary;
    CompiledModelManifest manifest;
    manifest.architecture = "flexible-echo";
    manifest.description.inputs = { { "x", { 1, kFlexibleExtent }, MLMultiArrayDataType::float32 } };
    manifest.description.outputs = { { "y", { kFlexibleExtent, 1 }, MLMultiArrayDataType::float16 } };
    manifest.write(temporary.path() / "echo.mlmodelc");
    EchoNetwork* network = nullptr;
    registerArchitecture("flexible-echo", [&](const NativeNetworkContext&) {
        auto built = std::make_unique<EchoNetwork>();
        network = built.get();
        return built;
    });
    auto model = MLModel::load(temporary.path() / "echo.mlmodelc", MLComputeUnits::cpuOnly);

    for (std::int64_t length : { 1, 7, 500 }) {
        MLMultiArray x({ 1, length }, MLMultiArrayDataType::float32);
        x.fill(0.5f);
        auto result = model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(x) } }));
        const MLMultiArray& y = *result.featureValue("y")->multiArrayValue();
        EXPECT_EQ(y.shape(), (std::vector<std::int64_t> { length, 1 }));
        EXPECT_EQ(y.dataType(), MLMultiArrayDataType::float16);
    }
    MLMultiArray wrongRank({ 1, 4, 1 }, MLMultiArrayDataType::float32);
    EXPECT_THROW(model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(wrongRank) } })), MLModelError);

    // An output whose fixed extent differs is refused even though its flexible one is free.
    network->m_outputWidth = 2;
    MLMultiArray x({ 1, 3 }, MLMultiArrayDataType::float32);
    EXPECT_THROW(model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(x) } })), MLModelError);
    unregisterArchitecture("flexible-echo");
}
