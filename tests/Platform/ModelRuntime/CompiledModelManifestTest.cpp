#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include "Platform/ModelRuntime/MLModelError.h"

#include <gtest/gtest.h>

using namespace Platform::ModelRuntime;

namespace {

const char* const valid = R"({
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
    CompiledModelManifest manifest = CompiledModelManifest::parse(valid);
    EXPECT_EQ(manifest.architecture, "silero-vad-v5");
    ASSERT_EQ(manifest.description.inputs.size(), 2u);
    EXPECT_EQ(manifest.description.inputs[0].name, "audio");
    EXPECT_EQ(manifest.description.inputs[0].shape, (std::vector<std::int64_t> { 1, 1, 576 }));
    EXPECT_EQ(manifest.description.inputs[1].dataType, MLMultiArrayDataType::float16);
    EXPECT_EQ(manifest.description.outputs[0].dataType, MLMultiArrayDataType::float32);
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
              "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}]})",
            "'inputs' must be a non-empty list" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1, 0], "dataType": "float32"}]})",
            "not a positive integer" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1.5], "dataType": "float32"}]})",
            "not a positive integer" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [65536, 65536], "dataType": "float32"}]})",
            "too many elements" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1], "dataType": "float64"}]})",
            "unknown dataType 'float64'" },
        { R"({"formatVersion": 1, "architecture": "a", "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}],
              "inputs": [{"name": "x", "shape": [1], "dataType": "int32"},
                         {"name": "x", "shape": [1], "dataType": "int32"}]})",
            "declared twice" },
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
            EXPECT_EQ(error.kind(), MLModelError::Kind::invalidModel) << testCase.json;
            EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos)
                << error.what() << " lacks " << testCase.message;
        }
    }
}

TEST(CompiledModelManifest, readsAndWritesTheEnumeratedShapesOfAFlexibleFeature)
{
    const std::string json = R"({"formatVersion": 1, "architecture": "a",
        "inputs": [{"name": "mel", "shape": [1, 2, 5], "dataType": "float16", "enumeratedShapes": [[1, 2, 1], [1, 2, 3]]}],
        "outputs": [{"name": "y", "shape": [1], "dataType": "float32"}]})";
    CompiledModelManifest manifest = CompiledModelManifest::parse(json);
    const MLFeatureDescription& mel = manifest.description.inputs.at(0);
    EXPECT_EQ(mel.shape, (std::vector<std::int64_t> { 1, 2, 5 }));
    EXPECT_EQ(mel.enumeratedShapes, (std::vector<std::vector<std::int64_t>> { { 1, 2, 1 }, { 1, 2, 3 } }));
    for (std::int64_t frames : { 1, 3, 5 })
        EXPECT_TRUE(mel.accepts(std::vector<std::int64_t> { 1, 2, frames })) << frames;
    EXPECT_FALSE(mel.accepts(std::vector<std::int64_t> { 1, 2, 4 }));
    EXPECT_FALSE(mel.accepts(std::vector<std::int64_t> { 1, 2 }));
    EXPECT_TRUE(manifest.description.outputs.at(0).enumeratedShapes.empty());
    EXPECT_EQ(CompiledModelManifest::parse(manifest.toJson()).description.inputs.at(0).enumeratedShapes,
        mel.enumeratedShapes);

    const std::string outputs = R"("outputs": [{"name": "y", "shape": [1], "dataType": "float32"}])";
    const std::pair<std::string, std::string> refused[] = {
        { R"("enumeratedShapes": [])", "'enumeratedShapes'" },
        { R"("enumeratedShapes": [1, 2])", "'shape' list" },
        { R"("enumeratedShapes": [[1, 0]])", "not a positive integer" },
        { R"("enumeratedShapes": [[2], [2]])", "lists the shape [2] twice" },
        { R"("enumeratedShapes": [[1]])", "lists the shape [1] twice" },
    };
    for (const auto& [entry, message] : refused) {
        const std::string text = R"({"formatVersion": 1, "architecture": "a", )" + outputs
            + R"(, "inputs": [{"name": "x", "shape": [1], "dataType": "float32", )" + entry + "}]}";
        try {
            CompiledModelManifest::parse(text);
            ADD_FAILURE() << "accepted " << entry;
        } catch (const MLModelError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}
