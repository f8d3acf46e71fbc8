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
    const std::vector<std::int64_t> declared { 1, flexibleExtent };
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
    manifest.description.inputs = { { "x", { 1, flexibleExtent }, MLMultiArrayDataType::float32 } };
    manifest.description.outputs = { { "y", { flexibleExtent, 1 }, MLMultiArrayDataType::float16 } };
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

TEST(FlexibleShape, aRangeDimensionAcceptsEveryExtentWithinItsBoundsAndSurvivesAWriteAndRead)
{
    CompiledModelManifest manifest = CompiledModelManifest::parse(R"({"formatVersion": 1, "architecture": "a",
        "inputs": [{"name": "mel", "shape": [1, [20, 2000], 80], "dataType": "float16"}],
        "outputs": [{"name": "y", "shape": [1, 256], "dataType": "float16"}]})");
    const MLFeatureDescription& mel = manifest.description.inputs.at(0);
    EXPECT_EQ(mel.shape, (std::vector<std::int64_t> { 1, flexibleExtent, 80 }));
    EXPECT_EQ(mel.ranges, (std::vector<ExtentRange> { { 1, 20, 2000 } }));
    struct Case {
        std::vector<std::int64_t> shape;
        bool accepted;
    };
    const Case cases[] = {
        { { 1, 20, 80 }, true },
        { { 1, 100, 80 }, true },
        { { 1, 2000, 80 }, true },
        { { 1, 19, 80 }, false },
        { { 1, 2001, 80 }, false },
        { { 1, 100, 81 }, false },
        { { 1, 100 }, false },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(mel.accepts(testCase.shape), testCase.accepted) << MLMultiArray::describeShape(testCase.shape);

    const CompiledModelManifest reread = CompiledModelManifest::parse(manifest.toJson());
    EXPECT_EQ(reread.description.inputs.at(0).ranges, mel.ranges);
    EXPECT_EQ(reread.description.inputs.at(0).shape, mel.shape);
    EXPECT_TRUE(reread.description.outputs.at(0).ranges.empty());
}

TEST(FlexibleShape, malformedRangeDimensionsAreRefused)
{
    const std::pair<std::string, std::string> refused[] = {
        { R"("shape": [1, [0, 5]])", "1 <= lower <= upper" },
        { R"("shape": [1, [5, 2]])", "1 <= lower <= upper" },
        { R"("shape": [1, [5]])", "1 <= lower <= upper" },
        { R"("shape": [1, [1, 2, 3]])", "1 <= lower <= upper" },
        { R"("shape": [1, ["1", 2]])", "1 <= lower <= upper" },
        { R"("shape": [1, [-1, 2]])", "1 <= lower <= upper" },
        { R"("shape": [[1, 2147483647], [1, 2147483647]])", "too many elements" },
        { R"("shape": [1, 4], "enumeratedShapes": [[1, [1, 3]]])", "range dimension outside its 'shape'" },
    };
    for (const auto& [entry, message] : refused) {
        const std::string text = R"({"formatVersion": 1, "architecture": "a",
            "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
            "inputs": [{"name": "x", "dataType": "float32", )"
            + entry + "}]}";
        try {
            CompiledModelManifest::parse(text);
            ADD_FAILURE() << "accepted " << entry;
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::invalidModel) << entry;
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(FlexibleShape, predictionRefusesAnInputOutsideItsRangeWithTheRangeInTheMessage)
{
    Tavrin::Testing::TemporaryFolder temporary;
    CompiledModelManifest manifest;
    manifest.architecture = "ranged-echo";
    manifest.description.inputs
        = { { "x", { 1, flexibleExtent }, MLMultiArrayDataType::float32, {}, { { 1, 2, 8 } } } };
    manifest.description.outputs
        = { { "y", { flexibleExtent, 1 }, MLMultiArrayDataType::float32, {}, { { 0, 2, 8 } } } };
    manifest.write(temporary.path() / "ranged.mlmodelc");
    registerArchitecture("ranged-echo", [](const NativeNetworkContext&) { return std::make_unique<EchoNetwork>(); });
    auto model = MLModel::load(temporary.path() / "ranged.mlmodelc", MLComputeUnits::cpuOnly);

    for (std::int64_t length : { 2, 5, 8 }) {
        MLMultiArray x({ 1, length }, MLMultiArrayDataType::float32);
        auto result = model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(x) } }));
        EXPECT_EQ(result.featureValue("y")->multiArrayValue()->shape(), (std::vector<std::int64_t> { length, 1 }));
    }
    for (std::int64_t length : { 1, 9 }) {
        MLMultiArray x({ 1, length }, MLMultiArrayDataType::float32);
        try {
            model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(x) } }));
            ADD_FAILURE() << "accepted " << length;
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
            EXPECT_NE(std::string(error.what()).find("expected [1, 2...8]"), std::string::npos) << error.what();
        }
    }
    unregisterArchitecture("ranged-echo");
}
