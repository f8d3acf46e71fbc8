// ModelFolderErrorsTest.cpp - broken checkpoints and broken model folders: each fails with an error that
// names the file and the tensor or member at fault, and nothing is written or loaded.
#include "NetworksTestSupport.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "ParakeetASR/Networks/ParakeetArchitectures.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <functional>
#include <sstream>

using namespace Tavrin::Testing;
using ParakeetASR::Networks::ModelFolderError;
using ParakeetASR::Networks::ParakeetModelFolder::WeightFormat;
using Platform::Tensor::Tensor;

namespace {

using Tavrin::Testing::fileText;

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An editable copy of the tiny checkpoint.
struct Checkpoint {
    nlohmann::json config = nlohmann::json::parse(fileText(tinyCheckpoint() / "config.json"));
    std::map<std::string, Tensor> weights = Platform::Tensor::Safetensors::load(
        tinyCheckpoint() / "model.safetensors", Platform::Tensor::UnsupportedTypes::skip)
                                                .tensors;
    nlohmann::json vocabulary = nlohmann::json::parse(fileText(tinyCheckpoint() / "vocab.json"));

    void write(const std::filesystem::path& folder) const
    {
        std::filesystem::create_directories(folder);
        writeFile(folder / "config.json", config.dump());
        writeFile(folder / "vocab.json", vocabulary.dump());
        Platform::Tensor::Safetensors::save(folder / "model.safetensors", weights);
    }
};

} // namespace

TEST(ParakeetModelFolder, brokenCheckpointsFailNamingTheFileAndTensorAndWriteNothing)
{
    struct Case {
        const char* what;
        // Edits the checkpoint before it is written, or (editsFiles) the written folder.
        std::function<void(Checkpoint&, const std::filesystem::path&)> breakIt;
        const char* message;
        bool editsFiles = false;
        WeightFormat format = WeightFormat::int8;
    };
    auto setValue = [](Checkpoint& c, const std::string& name, float value) {
        Tensor& tensor = c.weights.at(name);
        tensor = tensor.astype(Platform::Tensor::DType::f32);
        tensor.mutableValues<float>()[1] = value;
    };
    const Case cases[] = {
        { "missing tensor",
            [](Checkpoint& c, auto&) { c.weights.erase("encoder.layers.1.conv.batch_norm.running_var"); },
            "model.safetensors: tensor 'encoder.layers.1.conv.batch_norm.running_var' is missing" },
        { "misshapen tensor",
            [](Checkpoint& c, auto&) {
                c.weights["joint.pred.weight"] = Tensor::zeros({ 32, 31 }, Platform::Tensor::DType::f16);
            },
            "model.safetensors: tensor 'joint.pred.weight' has shape [32, 31] but config.json gives [32, 32]" },
        { "integer tensor",
            [](Checkpoint& c, auto&) {
                c.weights["joint.pred.bias"] = Tensor::zeros({ 32 }, Platform::Tensor::DType::i32);
            },
            "tensor 'joint.pred.bias' is not floating-point" },
        { "more layers configured",
            [](Checkpoint& c, auto&) { c.config["encoder"]["n_layers"] = c.config["encoderLayers"] = 3; },
            "model.safetensors: tensor 'encoder.layers.2.conv.batch_norm.bias' is missing" },
        { "fewer layers configured",
            [](Checkpoint& c, auto&) { c.config["encoder"]["n_layers"] = c.config["encoderLayers"] = 1; },
            "model.safetensors: tensor 'encoder.layers.1.conv.batch_norm.bias' has no place in the model config.json "
            "describes" },
        { "wider model configured", [](Checkpoint& c, auto&) { c.config["encoder"]["d_model"] = 128; },
            "config.json: 'encoderHidden' is 64 but the model's configuration gives 128" },
        { "recogniser member disagrees", [](Checkpoint& c, auto&) { c.config["vocabSize"] = 41; },
            "config.json: 'vocabSize' is 41 but the model's configuration gives 40" },
        { "member of the wrong type",
            [](Checkpoint& c, auto&) { c.config["decoder"]["prednet"]["pred_hidden"] = "32"; },
            "config.json: 'decoder.prednet.pred_hidden' must be an integer" },
        { "vocabulary smaller than the joint's tokens", [](Checkpoint& c, auto&) { c.vocabulary.erase("39"); },
            "vocab.json: holds 39 tokens but the joint network scores 40 tokens besides the blank" },
        { "vocabulary that is not pieces", [](Checkpoint& c, auto&) { c.vocabulary["3"] = 3; },
            "vocab.json: the piece of '3' is not text" },
        { "truncated weights",
            [](Checkpoint&, const std::filesystem::path& folder) {
                const std::string bytes = fileText(folder / "model.safetensors");
                writeFile(folder / "model.safetensors", bytes.substr(0, bytes.size() / 2));
            },
            "model.safetensors", true },
        { "missing configuration",
            [](Checkpoint&, const std::filesystem::path& folder) { std::filesystem::remove(folder / "config.json"); },
            "config.json: missing from the checkpoint folder", true },
        { "configuration that is not JSON",
            [](Checkpoint&, const std::filesystem::path& folder) {
                writeFile(folder / "config.json", "{\"encoder\":");
            },
            "config.json: not valid JSON", true },
        // A weight the quantiser or float16 cannot hold, on each road: quantised, float16 in an 8-bit
        // folder, and a float16 folder.
        { "matrix weight that is not a number",
            [&](Checkpoint& c, auto&) { setValue(c, "joint.pred.weight", std::nanf("")); },
            "model.safetensors: tensor 'joint.pred.weight' holds a value that is not finite" },
        { "infinite bias",
            [&](Checkpoint& c, auto&) { setValue(c, "joint.pred.bias", -std::numeric_limits<float>::infinity()); },
            "model.safetensors: tensor 'joint.pred.bias' holds a value that is not finite" },
        { "weight beyond float16 in a float16 folder",
            [&](Checkpoint& c, auto&) { setValue(c, "encoder.layers.1.feed_forward2.linear1.weight", 1e6f); },
            "model.safetensors: tensor 'encoder.layers.1.feed_forward2.linear1.weight' holds a value beyond float16's "
            "range",
            false, WeightFormat::float16 },
        { "vocabulary outside the folder",
            [](Checkpoint&, const std::filesystem::path& folder) {
                writeFile(folder / ".." / "elsewhere.json", "{}");
                std::filesystem::remove(folder / "vocab.json");
                std::filesystem::create_symlink(folder / ".." / "elsewhere.json", folder / "vocab.json");
            },
            "vocab.json: lies outside the checkpoint folder", true },
    };
    for (const Case& testCase : cases) {
        Tavrin::Testing::TemporaryFolder temporary;
        const auto checkpoint = temporary.path() / "checkpoint";
        const auto destination = temporary.path() / "model";
        Checkpoint edited;
        if (!testCase.editsFiles)
            testCase.breakIt(edited, checkpoint);
        edited.write(checkpoint);
        if (testCase.editsFiles)
            testCase.breakIt(edited, checkpoint);
        try {
            ParakeetASR::Networks::ParakeetModelFolder::make(checkpoint, destination, testCase.format);
            ADD_FAILURE() << testCase.what << ": the folder was written";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos)
                << testCase.what << ": " << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(destination)) << testCase.what;
    }
}

TEST(ParakeetModelFolder, brokenModelFoldersFailToLoadNamingTheNetworkFileAndTensor)
{
    using Platform::ModelRuntime::CompiledModelManifest;
    using Platform::ModelRuntime::MLModelError;
    ParakeetASR::Networks::registerParakeetArchitectures();
    auto editWeights
        = [](const std::filesystem::path& folder, const std::function<void(std::map<std::string, Tensor>&)>& edit) {
              auto file = Platform::Tensor::Safetensors::load(folder / "model.safetensors");
              edit(file.tensors);
              Platform::Tensor::Safetensors::save(folder / "model.safetensors", file.tensors, file.metadata);
          };
    struct Case {
        const char* network;
        std::function<void(const std::filesystem::path&)> breakIt;
        const char* message;
    };
    const Case cases[] = {
        { "encoder.mlmodelc",
            [&](const auto& folder) {
                editWeights(folder, [](auto& t) { t.erase("encoder.layers.0.self_attn.pos_bias_v"); });
            },
            "tensor 'encoder.layers.0.self_attn.pos_bias_v' in model.safetensors is missing" },
        { "encoder.mlmodelc",
            [&](const auto& folder) {
                editWeights(folder,
                    [](auto& t) { t["encoder.layers.1.extra"] = Tensor::zeros({ 2 }, Platform::Tensor::DType::f16); });
            },
            "tensor 'encoder.layers.1.extra' in model.safetensors is not part of this network" },
        { "encoder.mlmodelc",
            [](const auto& folder) {
                CompiledModelManifest manifest = CompiledModelManifest::read(folder);
                manifest.description.inputs[0].shape = { 1, 80, -1 };
                manifest.write(folder);
            },
            "tensor 'encoder.pre_encode.out.weight' in model.safetensors has shape [64, 256]; expected [64, 160]" },
        // A folder written elsewhere, with weights the networks would turn into silence.
        { "encoder.mlmodelc",
            [&](const auto& folder) {
                editWeights(folder, [](auto& t) {
                    t["encoder.layers.0.norm_out.weight"].template mutableValues<_Float16>()[3]
                        = static_cast<_Float16>(std::nanf(""));
                });
            },
            "tensor 'encoder.layers.0.norm_out.weight' in model.safetensors holds a value that is not finite" },
        { "encoder.mlmodelc",
            [&](const auto& folder) {
                editWeights(folder, [](auto& t) {
                    t["encoder.layers.1.self_attn.linear_q.weight"].template mutableValues<_Float16>()[0]
                        = static_cast<_Float16>(std::numeric_limits<float>::infinity());
                });
            },
            "tensor 'encoder.layers.1.self_attn.linear_q.weight' in model.safetensors holds a value that is not "
            "finite" },
        { "decoder.mlmodelc",
            [](const auto& folder) {
                CompiledModelManifest manifest = ParakeetASR::Networks::decoderManifest(3, 32);
                manifest.write(folder);
            },
            "tensor 'decoder.prediction.dec_rnn.lstm.weight_ih_l2' in model.safetensors is missing" },
        { "decoder.mlmodelc",
            [](const auto& folder) {
                const std::string bytes = fileText(folder / "model.safetensors");
                writeFile(folder / "model.safetensors", bytes.substr(0, bytes.size() - 100));
            },
            "model.safetensors" },
        { "joint.mlmodelc",
            [](const auto& folder) { ParakeetASR::Networks::jointManifest(64, 32, 42, 5).write(folder); },
            "tensor 'joint.joint_net.2.weight' in model.safetensors has 46 outputs; the model declares 42 token and 5 "
            "duration scores" },
        { "joint.mlmodelc",
            [](const auto& folder) {
                CompiledModelManifest manifest = CompiledModelManifest::read(folder);
                manifest.description.outputs[0].name = "logits";
                manifest.write(folder);
            },
            "model.json: output 'token_logits' is not declared" },
    };
    for (const Case& testCase : cases) {
        Tavrin::Testing::TemporaryFolder temporary;
        ParakeetASR::Networks::ParakeetModelFolder::make(tinyCheckpoint(), temporary.path(), WeightFormat::float16);
        const auto folder = temporary.path() / testCase.network;
        testCase.breakIt(folder);
        try {
            Platform::ModelRuntime::MLModel::load(folder, Platform::ModelRuntime::MLComputeUnits::cpuOnly);
            ADD_FAILURE() << testCase.message << ": loaded";
        } catch (const MLModelError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(testCase.message), std::string::npos) << message;
            EXPECT_NE(message.find(testCase.network), std::string::npos) << message;
        }
    }
}
