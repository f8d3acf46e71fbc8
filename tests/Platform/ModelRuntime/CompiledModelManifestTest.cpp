#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include "Platform/ModelRuntime/MLModelError.h"

#include <gtest/gtest.h>

using namespace Platform::ModelRuntime;

namespace {

const char* const kValid = R"({
  "formatVersion": 1,
  "architecture": "silero-vad-v5",
  "inputs": [
    {"name": "audio", "shape": [1, 1, 576], "dataType": "float16"},
    {"name": "h", "shape": [1, 1, 128], "dataType": "float16"}
  ],
  "outputs": [{"name": "probability", "shape": [1], "dataType": "float32"}],
  "weights": ["model.safetensors"],
  "comment": "unknown keys are ignored"
})";

} // namespace

TEST(CompiledModelManifest, parsesEveryDeclaredFeatureInOrderAndSurvivesARoundTrip)
{
    CompiledModelManifest manifest = CompiledModelManifest::parse(kValid);
    EXPECT_EQ(manifest.architecture, "silero-vad-v5");
    ASSERT_EQ(manifest.description.inputs.size(), 2u);
    EXPECT_EQ(manifest.description.inputs[0].name, "audio");
    EXPECT_EQ(manifest.description.inputs[0].shape, (std::vector<std::int64_t> { 1, 1, 576 }));
    EXPECT_EQ(manifest.description.inputs[1].dataType, MLMultiArrayDataType::Float16);
    EXPECT_EQ(manifest.description.outputs[0].dataType, MLMultiArrayDataType::Float32);
    EXPECT_EQ(manifest.weightFiles, (std::vector<std::string> { "model.safetensors" }));

    CompiledModelManifest again = CompiledModelManifest::parse(manifest.toJson());
    EXPECT_EQ(again.toJson(), manifest.toJson());
}

TEST(CompiledModelManifest, refusesManifestsOutsideTheFormat)
{
    const std::string features = R"("inputs": [{"name": "x", "shape": [1], "dataType": "float32"}],
                                    "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}])";
    struct Case {
        std::string json;
        std::string message;
    };
    const Case cases[] = {
        { "{", "not valid JSON" },
        { "[]", "top level" },
        { R"({"architecture": "a", )" + features + "}", "'formatVersion' must be an integer" },
        { R"({"formatVersion": "1", "architecture": "a", )" + features + "}", "'formatVersion' must be an integer" },
        { R"({"formatVersion": 2, "architecture": "a", )" + features + "}", "unsupported format version 2" },
        { R"({"formatVersion": 1, "architecture": "", )" + features + "}", "'architecture'" },
        { R"({"formatVersion": 1, "architecture": "a", "inputs": [],
              "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}]})", "'inputs' must be a non-empty list" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1, 0], "dataType": "float32"}]})", "not a positive integer" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1.5], "dataType": "float32"}]})", "not a positive integer" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [65536, 65536], "dataType": "float32"}]})", "too many elements" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1], "dataType": "float64"}]})", "unknown dataType 'float64'" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1], "dataType": "int32"},
                         {"name": "x", "shape": [1], "dataType": "int32"}]})", "declared twice" },
        { R"({"formatVersion": 1, "architecture": "a", )" + features + R"(, "weights": ["../escape.safetensors"]})",
            "plain file names" },
        { R"({"formatVersion": 1, "architecture": "a", )" + features + R"(, "weights": ["sub/w.safetensors"]})",
            "plain file names" },
        { R"({"formatVersion": 1, "architecture": "a", )" + features + R"(, "weights": ["w", "w"]})", "listed twice" },
    };
    for (const Case& testCase : cases) {
        try {
            CompiledModelManifest::parse(testCase.json);
            ADD_FAILURE() << "accepted " << testCase.json;
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::InvalidModel) << testCase.json;
            EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos)
                << error.what() << " lacks " << testCase.message;
        }
    }
}
