// WhisperCheckpointTest.cpp - reading public checkpoint folders: sharded weights, and each kind of
// malformed checkpoint giving an error that names the file or tensor at fault.
#include "Platform/ModelRuntime/MLModelError.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"
#include "WhisperNetworkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <nlohmann/json.hpp>

using namespace Tavrin::Testing;
using Platform::Tensor::SafetensorsError;
using Platform::Tensor::Tensor;
using Ventriq::Networks::WhisperCheckpoint;
using Ventriq::Networks::WhisperCheckpointError;
namespace Safetensors = Platform::Tensor::Safetensors;

namespace {

std::map<std::string, Tensor> fixtureTensors() { return Safetensors::load(tinyRandom() / "model.safetensors").tensors; }

nlohmann::json fixtureConfig()
{
    std::ifstream stream(tinyRandom() / "config.json");
    return nlohmann::json::parse(stream);
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A checkpoint of two shards and an index, as large checkpoints come.
void writeSharded(const fs::path& folder, const std::string& secondShardName)
{
    std::map<std::string, Tensor> first, second;
    nlohmann::json map = nlohmann::json::object();
    for (auto& [name, tensor] : fixtureTensors()) {
        const bool encoder = name.find(".encoder.") != std::string::npos;
        (encoder ? first : second).emplace(name, tensor);
        map[name] = encoder ? "model-00001-of-00002.safetensors" : secondShardName;
    }
    Safetensors::save(folder / "model-00001-of-00002.safetensors", first);
    Safetensors::save(folder / "model-00002-of-00002.safetensors", second);
    writeText(folder / "model.safetensors.index.json", nlohmann::json { { "weight_map", map } }.dump());
}

// The least tokenizer.json the engine loads.
constexpr const char* smallTokenizer = R"({"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "ab": 2},
  "merges": ["a b"]}})";

} // namespace

TEST(WhisperCheckpoint, shardedWeightsMakeTheSameVariantAsOneFileWithTheTokenizerCopied)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto checkpoint = folder.path() / "sharded";
    fs::create_directories(checkpoint);
    fs::copy_file(tinyRandom() / "config.json", checkpoint / "config.json");
    writeSharded(checkpoint, "model-00002-of-00002.safetensors");
    writeText(checkpoint / "tokenizer.json", smallTokenizer);
    Ventriq::Networks::WhisperVariantFolder::make(checkpoint, folder.path() / "variant");

    for (const char* model : { "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc" }) {
        const auto made = Safetensors::load(folder.path() / "variant" / model / "model.safetensors");
        const auto single = Safetensors::load(variantFolder() / model / "model.safetensors");
        ASSERT_EQ(made.tensors.size(), single.tensors.size()) << model;
        for (const auto& [name, tensor] : single.tensors) {
            EXPECT_EQ(made.tensors.at(name).dtype(), Platform::Tensor::DType::f16) << "weights keep their type";
            EXPECT_TRUE(std::ranges::equal(made.tensors.at(name).bytes(), tensor.bytes())) << name;
        }
    }
    EXPECT_TRUE(fs::exists(folder.path() / "variant/tokenizer.json"));
    EXPECT_TRUE(fs::exists(folder.path() / "variant/MelSpectrogram.mlmodelc/model.json"));
    EXPECT_FALSE(fs::exists(variantFolder() / "tokenizer.json")) << "the fixture has no tokenizer";
}

TEST(WhisperCheckpoint, malformedCheckpointsAreLoadErrorsNamingTheFileOrTensor)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* named;
    };
    const std::vector<Case> cases {
        { "missing tensor",
            [](const fs::path& f) {
                auto tensors = fixtureTensors();
                tensors.erase("model.decoder.layers.1.fc2.bias");
                Safetensors::save(f / "model.safetensors", tensors);
            },
            "decoder.layers.1.fc2.bias" },
        { "wrong shape",
            [](const fs::path& f) {
                auto tensors = fixtureTensors();
                tensors["model.encoder.conv1.weight"] = Tensor({ 64, 80, 5 }, Platform::Tensor::DType::f16);
                Safetensors::save(f / "model.safetensors", tensors);
            },
            "encoder.conv1.weight" },
        { "config that disagrees with the weights",
            [](const fs::path& f) {
                auto config = fixtureConfig();
                config["decoder_ffn_dim"] = 128;
                writeText(f / "config.json", config.dump());
            },
            "decoder.layers.0.fc1.weight" },
        { "config without a size",
            [](const fs::path& f) {
                auto config = fixtureConfig();
                config.erase("encoder_attention_heads");
                writeText(f / "config.json", config.dump());
            },
            "encoder_attention_heads" },
        { "config that is not JSON", [](const fs::path& f) { writeText(f / "config.json", "{\"d_model\": 6"); },
            "config.json" },
        { "missing config", [](const fs::path& f) { fs::remove(f / "config.json"); }, "config.json" },
        { "no weights", [](const fs::path& f) { fs::remove(f / "model.safetensors"); }, "model.safetensors" },
        { "truncated weights",
            [](const fs::path& f) {
                fs::resize_file(f / "model.safetensors", fs::file_size(f / "model.safetensors") / 2);
            },
            "model.safetensors" },
        { "alignment head outside the decoder",
            [](const fs::path& f) { writeText(f / "generation_config.json", R"({"alignment_heads": [[2, 0]]})"); },
            "generation_config.json" },
        { "index naming a file outside the folder",
            [](const fs::path& f) {
                fs::remove(f / "model.safetensors");
                writeSharded(f, "../outside.safetensors");
            },
            "../outside.safetensors" },
        { "index naming a link that leads outside the folder",
            [](const fs::path& f) {
                fs::remove(f / "model.safetensors");
                writeSharded(f, "linked.safetensors");
                fs::rename(f / "model-00002-of-00002.safetensors", f.parent_path() / "outside.safetensors");
                fs::create_symlink(f.parent_path() / "outside.safetensors", f / "linked.safetensors");
            },
            "linked.safetensors" },
        { "index naming a missing shard",
            [](const fs::path& f) {
                fs::remove(f / "model.safetensors");
                writeSharded(f, "model-00002-of-00002.safetensors");
                fs::remove(f / "model-00002-of-00002.safetensors");
            },
            "model-00002-of-00002.safetensors" },
        // Links out of the folder are refused for every file read, not only for shards.
        { "config.json linked from outside",
            [](const fs::path& f) {
                fs::rename(f / "config.json", f.parent_path() / "config.json");
                fs::create_symlink(f.parent_path() / "config.json", f / "config.json");
            },
            "config.json: a link that leads out" },
        { "generation_config.json linked from outside",
            [](const fs::path& f) {
                writeText(f.parent_path() / "generation.json", R"({"alignment_heads": [[1, 0]]})");
                fs::create_symlink(f.parent_path() / "generation.json", f / "generation_config.json");
            },
            "generation_config.json: a link that leads out" },
        { "model.safetensors linked from outside",
            [](const fs::path& f) {
                fs::rename(f / "model.safetensors", f.parent_path() / "weights.safetensors");
                fs::create_symlink("../weights.safetensors", f / "model.safetensors");
            },
            "model.safetensors: a link that leads out" },
        { "tokenizer.json linked from outside",
            [](const fs::path& f) {
                writeText(f.parent_path() / "secret.txt", "not for the variant folder");
                fs::create_symlink(f.parent_path() / "secret.txt", f / "tokenizer.json");
            },
            "tokenizer.json: a link that leads out" },
        { "tokenizer_config.json linked from outside",
            [](const fs::path& f) {
                writeText(f.parent_path() / "secret.txt", "not for the variant folder");
                fs::create_symlink(f.parent_path() / "secret.txt", f / "tokenizer_config.json");
            },
            "tokenizer_config.json: a link that leads out" },
        // Tokenizer files the engine would refuse later are refused before the variant is made.
        { "tokenizer.json larger than the engine reads",
            [](const fs::path& f) {
                writeText(f / "tokenizer.json", smallTokenizer);
                // Sparse: a gigabyte on paper, nothing on the disk.
                fs::resize_file(f / "tokenizer.json", std::uintmax_t(1) << 30);
            },
            "tokenizer.json: larger than 67108864 bytes, the most the engine reads" },
        { "merges.txt larger than the engine reads",
            [](const fs::path& f) {
                writeText(f / "merges.txt", "#version: 0.2\n");
                fs::resize_file(f / "merges.txt", (std::uintmax_t(64) << 20) + 1);
            },
            "merges.txt: larger than 67108864 bytes" },
        { "tokenizer.json that is not a tokenizer",
            [](const fs::path& f) { writeText(f / "tokenizer.json", R"({"model": {"vocab": [1, 2]}})"); },
            "tokenizer.json: not a tokenizer the engine loads (Invalid tokenizer format: model.vocab is not" },
        { "tokenizer_config.json that is not an object",
            [](const fs::path& f) { writeText(f / "tokenizer_config.json", "[]"); },
            "tokenizer_config.json: not a JSON object" },
        { "index linked from outside",
            [](const fs::path& f) {
                writeSharded(f, "model-00002-of-00002.safetensors");
                fs::rename(f / "model.safetensors.index.json", f.parent_path() / "index.json");
                fs::create_symlink(f.parent_path() / "index.json", f / "model.safetensors.index.json");
            },
            "model.safetensors.index.json: a link that leads out" },
        { "index that is not an object",
            [](const fs::path& f) { writeText(f / "model.safetensors.index.json", "[1, 2]"); },
            "model.safetensors.index.json" },
    };
    for (const Case& c : cases) {
        Tavrin::Testing::TemporaryFolder folder;
        const auto checkpoint = folder.path() / "checkpoint";
        fs::create_directories(checkpoint);
        fs::copy_file(tinyRandom() / "config.json", checkpoint / "config.json");
        fs::copy_file(tinyRandom() / "model.safetensors", checkpoint / "model.safetensors");
        c.spoil(checkpoint);
        try {
            Ventriq::Networks::WhisperVariantFolder::make(checkpoint, folder.path() / "variant");
            ADD_FAILURE() << c.what << ": no error";
        } catch (const WhisperCheckpointError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << c.what << ": " << error.what();
        } catch (const SafetensorsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << c.what << ": " << error.what();
        }
        EXPECT_FALSE(fs::exists(folder.path() / "variant")) << c.what << ": nothing is written";
    }
}

TEST(WhisperCheckpoint, aDownloadedRepositoryFolderMakesTheVariantWithItsTokenizerFilesAndAlignmentHeads)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto repository = folder.path() / "whisper-tiny";
    fs::create_directories(repository / "onnx");
    fs::copy_file(tinyRandom() / "config.json", repository / "config.json");
    fs::copy_file(tinyRandom() / "model.safetensors", repository / "model.safetensors");
    writeText(repository / "generation_config.json", R"({"alignment_heads": [[1, 2], [0, 3]], "lang_to_id": {}})");
    writeText(repository / "tokenizer.json", smallTokenizer);
    writeText(repository / "tokenizer_config.json", "{}");
    writeText(repository / "vocab.json", "{}");
    writeText(repository / "merges.txt", "#version: 0.2\n");
    // What else a repository holds is left alone.
    writeText(repository / "pytorch_model.bin", "pickle");
    writeText(repository / "flax_model.msgpack", "flax");
    writeText(repository / "onnx/encoder_model.onnx", "onnx");
    writeText(repository / "README.md", "# whisper");
    // A link that stays inside the folder is fine.
    fs::create_symlink("vocab.json", repository / "added_tokens.json");

    Ventriq::Networks::WhisperVariantFolder::make(repository, folder.path() / "variant");

    const std::vector<std::string> expected { "AudioEncoder.mlmodelc", "MelSpectrogram.mlmodelc",
        "TextDecoder.mlmodelc", "added_tokens.json", "merges.txt", "tokenizer.json", "tokenizer_config.json",
        "vocab.json" };
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder.path() / "variant"))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, expected);
    const auto decoder = Safetensors::readHeader(folder.path() / "variant/TextDecoder.mlmodelc/model.safetensors");
    EXPECT_EQ(decoder.metadata.at("alignment_heads"), "[[1,2],[0,3]]");
    // Written a tensor at a time, the file is the one a whole-map save writes.
    const auto weights = folder.path() / "variant/AudioEncoder.mlmodelc/model.safetensors";
    const auto whole = Safetensors::load(weights);
    Safetensors::save(folder.path() / "whole.safetensors", whole.tensors, whole.metadata);
    std::ifstream a(weights, std::ios::binary), b(folder.path() / "whole.safetensors", std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {}));
}

TEST(WhisperCheckpoint, theVariantLoaderRefusesWeightsLinkedFromOutsideAndPaddedSizes)
{
    Ventriq::Networks::registerWhisperArchitectures();
    struct Case {
        const char* what;
        std::function<void(const fs::path& variant)> spoil;
        const char* named;
    };
    const std::vector<Case> cases {
        { "weights linked from outside the model folder",
            [](const fs::path& v) {
                const auto weights = v / "AudioEncoder.mlmodelc/model.safetensors";
                fs::rename(weights, v.parent_path() / "outside.safetensors");
                fs::create_symlink(v.parent_path() / "outside.safetensors", weights);
            },
            "a link that leads out" },
        { "a size with a leading space",
            [](const fs::path& v) {
                const auto weights = v / "AudioEncoder.mlmodelc/model.safetensors";
                auto file = Safetensors::load(weights);
                file.metadata["d_model"] = " 64";
                Safetensors::save(weights, file.tensors, file.metadata);
            },
            "d_model" },
        { "a size with a sign",
            [](const fs::path& v) {
                const auto weights = v / "AudioEncoder.mlmodelc/model.safetensors";
                auto file = Safetensors::load(weights);
                file.metadata["encoder_layers"] = "+2";
                Safetensors::save(weights, file.tensors, file.metadata);
            },
            "encoder_layers" },
    };
    for (const Case& c : cases) {
        Tavrin::Testing::TemporaryFolder folder;
        fs::copy(variantFolder(), folder.path() / "variant", fs::copy_options::recursive);
        c.spoil(folder.path() / "variant");
        try {
            MLModel::load(
                folder.path() / "variant/AudioEncoder.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const Platform::ModelRuntime::MLModelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

TEST(WhisperCheckpoint, aCompiledModelWithBrokenWeightsFailsToLoadNamingTheTensor)
{
    Tavrin::Testing::TemporaryFolder folder;
    fs::copy(variantFolder(), folder.path() / "variant", fs::copy_options::recursive);
    const auto weights = folder.path() / "variant/AudioEncoder.mlmodelc/model.safetensors";
    auto file = Safetensors::load(weights);
    file.tensors.erase("encoder.layers.1.self_attn.k_proj.weight");
    Safetensors::save(weights, file.tensors, file.metadata);
    Ventriq::Networks::registerWhisperArchitectures();
    try {
        MLModel::load(folder.path() / "variant/AudioEncoder.mlmodelc", Platform::ModelRuntime::MLComputeUnits::cpuOnly);
        ADD_FAILURE() << "loaded";
    } catch (const Platform::ModelRuntime::MLModelError& error) {
        EXPECT_NE(std::string(error.what()).find("encoder.layers.1.self_attn.k_proj.weight"), std::string::npos)
            << error.what();
    }
}
