// NemoConversionTest.cpp - the publisher's archive converted into the recogniser's model folder: the
// shared tiny archive gives exactly the folder made from the same weights as a safetensors checkpoint,
// and hostile or inconsistent archives end in errors that say what is wrong, leaving nothing behind.
#include "NemoTestSupport.h"
#include "ParakeetASR/Nemo/NemoConversion.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Support/Files.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

namespace fs = std::filesystem;
using namespace Tavrin::Testing;
using ParakeetASR::Networks::ModelFolderError;
using ParakeetASR::Networks::ParakeetModelFolder::WeightFormat;
using Tavrin::Testing::fileText;

namespace {

// Same entries, same tensors bit for bit, same configuration and vocabulary.
void expectSameFolder(const fs::path& got, const fs::path& want)
{
    for (const char* network : { "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc" }) {
        SCOPED_TRACE(network);
        EXPECT_EQ(fileText(got / network / "model.json"), fileText(want / network / "model.json"));
        const auto gotWeights = Platform::Tensor::Safetensors::load(got / network / "model.safetensors");
        const auto wantWeights = Platform::Tensor::Safetensors::load(want / network / "model.safetensors");
        EXPECT_EQ(gotWeights.metadata, wantWeights.metadata);
        ASSERT_EQ(gotWeights.tensors.size(), wantWeights.tensors.size());
        for (const auto& [name, tensor] : wantWeights.tensors) {
            auto it = gotWeights.tensors.find(name);
            ASSERT_NE(it, gotWeights.tensors.end()) << name;
            EXPECT_EQ(it->second.dtype(), tensor.dtype()) << name;
            ASSERT_EQ(it->second.shape(), tensor.shape()) << name;
            EXPECT_EQ(0, std::memcmp(it->second.bytes().data(), tensor.bytes().data(), tensor.nbytes())) << name;
        }
    }
    EXPECT_EQ(
        nlohmann::json::parse(fileText(got / "vocab.json")), nlohmann::json::parse(fileText(want / "vocab.json")));
    EXPECT_EQ(
        nlohmann::json::parse(fileText(got / "config.json")), nlohmann::json::parse(fileText(want / "config.json")));
}

TEST(NemoConversion, theArchiveGivesTheFolderOfTheSameWeightsAsACheckpoint)
{
    Tavrin::Testing::TemporaryFolder temporary;
    for (WeightFormat format : { WeightFormat::float16, WeightFormat::int8 }) {
        SCOPED_TRACE(format == WeightFormat::int8 ? "int8" : "float16");
        const fs::path converted = temporary.path() / "converted", made = temporary.path() / "made";
        ParakeetASR::Nemo::convertNemo(sharedNemo(), converted, format);
        ParakeetASR::Networks::ParakeetModelFolder::make(sharedCheckpoint(), made, format);
        expectSameFolder(converted, made);
        EXPECT_TRUE(ParakeetASR::Nemo::isCompleteModelFolder(converted));
        // Only the folder's own entries remain: no copied state dict, no working folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(converted), fs::directory_iterator()), 5);
        fs::remove_all(converted);
        fs::remove_all(made);
    }
}

TEST(NemoConversion, aCompressedArchiveWithoutLeadingDotsConvertsAlike)
{
    Tavrin::Testing::TemporaryFolder temporary;
    Members members = readTar(sharedNemo());
    for (auto& [name, bytes] : members)
        name.erase(0, 2);
    writeTar(temporary.path() / "model.nemo", members, true);
    ParakeetASR::Nemo::convertNemo(temporary.path() / "model.nemo", temporary.path() / "converted", WeightFormat::int8);
    ParakeetASR::Networks::ParakeetModelFolder::make(sharedCheckpoint(), temporary.path() / "made", WeightFormat::int8);
    expectSameFolder(temporary.path() / "converted", temporary.path() / "made");
}

struct HostileCase {
    const char* name;
    // Changes the shared archive's members; `scratch` is a folder for making zips.
    std::function<void(Members&, const fs::path& scratch)> edit;
    const char* message;
};

// A state dict archive holding only `pickle` and a storage "0" of `storageBytes` bytes.
std::string checkpointWith(const fs::path& scratch, const std::string& pickle, std::size_t storageBytes = 128)
{
    return writeZip(scratch / "state.zip",
        { { "model_weights/data.pkl", pickle }, { "model_weights/data/0", std::string(storageBytes, '\0') },
            { "model_weights/version", "3\n" } });
}

void replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

const HostileCase hostileCases[] = {
    { "a pickle naming another global",
        [](Members& members, const fs::path& scratch) {
            Pickle pickle;
            pickle.emptyOrderedDict().op('(').text("x").global("os", "system").text("true").op('\x85').op('R');
            member(members, "model_weights.ckpt") = checkpointWith(scratch, pickle.op('u').op('.').bytes);
        },
        "names the global 'os.system'" },
    { "an opcode outside the set",
        [](Members& members, const fs::path& scratch) {
            Pickle pickle;
            pickle.emptyOrderedDict().op('(').text("x").text("os").text("system").op('\x93');
            member(members, "model_weights.ckpt") = checkpointWith(scratch, pickle.op('u').op('.').bytes);
        },
        "holds opcode 0x93" },
    { "a call of a storage class",
        [](Members& members, const fs::path& scratch) {
            Pickle pickle;
            pickle.emptyOrderedDict().op('(').text("x").global("torch", "FloatStorage").op(')').op('R');
            member(members, "model_weights.ckpt") = checkpointWith(scratch, pickle.op('u').op('.').bytes);
        },
        "calls a storage class" },
    { "a storage offset past the data",
        [](Members& members, const fs::path& scratch) {
            member(members, "model_weights.ckpt")
                = checkpointWith(scratch, onePicklishStateDict("joint.enc.bias", 32, 8, { 32 }));
        },
        "rebuilds a tensor at offset 8 of 32 elements from storage '0' of 32 elements" },
    { "a storage shorter than its record",
        [](Members& members, const fs::path& scratch) {
            member(members, "model_weights.ckpt")
                = checkpointWith(scratch, onePicklishStateDict("joint.enc.bias", 32, 0, { 32 }), 64);
        },
        "holds storage '0' of 64 bytes, but tensor 'joint.enc.bias' gives it 32 elements of 4 bytes" },
    { "a truncated pickle",
        [](Members& members, const fs::path& scratch) {
            const std::string pickle = onePicklishStateDict("joint.enc.bias", 32, 0, { 32 });
            member(members, "model_weights.ckpt") = checkpointWith(scratch, pickle.substr(0, pickle.size() / 2));
        },
        "is truncated" },
    { "a tensor missing from the state dict",
        [](Members& members, const fs::path& scratch) {
            member(members, "model_weights.ckpt")
                = checkpointWith(scratch, onePicklishStateDict("joint.enc.bias", 32, 0, { 32 }));
        },
        "model_weights.ckpt: tensor 'decoder.prediction.dec_rnn.lstm.bias_hh_l0' is missing" },
    { "a tar member named with ..",
        [](Members& members, const fs::path&) {
            members.insert(members.begin(), { "./../escaped.txt", "x" });
        },
        "holds the member './../escaped.txt', which names a parent folder" },
    { "an absolute member name",
        [](Members& members, const fs::path&) {
            members.insert(members.begin(), { "/tmp/escaped.txt", "x" });
        },
        "with an absolute name" },
    { "a 0-byte checkpoint", [](Members& members, const fs::path&) { member(members, "model_weights.ckpt").clear(); },
        "member 'model_weights.ckpt': is empty" },
    { "a checkpoint that is not a zip",
        [](Members& members, const fs::path&) {
            member(members, "model_weights.ckpt") = member(members, "model_weights.ckpt").substr(0, 1000);
        },
        "model_weights.ckpt: is not a readable zip archive" },
    { "no checkpoint",
        [](Members& members, const fs::path&) {
            std::erase_if(members, [](const auto& entry) { return entry.first.ends_with(".ckpt"); });
        },
        "holds no model_weights.ckpt" },
    { "no tokenizer model",
        [](Members& members, const fs::path&) {
            std::erase_if(members, [](const auto& entry) { return entry.first.ends_with("tokenizer.model"); });
        },
        "holds no tokenizer model" },
    { "a shape the configuration does not give",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "    joint_hidden: 32", "    joint_hidden: 16");
        },
        "model_weights.ckpt: tensor 'joint.enc.bias' has shape [32] but model_config.yaml gives [16]" },
    { "another subsampling",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "subsampling: dw_striding", "subsampling: striding");
        },
        "'encoder.subsampling' must be \"dw_striding\"" },
    { "another attention model",
        [](Members& members, const fs::path&) {
            replace(
                member(members, "model_config.yaml"), "self_attention_model: rel_pos", "self_attention_model: abs_pos");
        },
        "'encoder.self_attention_model' must be \"rel_pos\"" },
    { "another activation",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "activation: relu", "activation: tanh");
        },
        "'joint.jointnet.activation' must be \"relu\"" },
    { "another decoder",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "model_type: tdt", "model_type: rnnt");
        },
        "'decoding.model_type' must be \"tdt\"" },
    { "durations that differ between sections",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "  - 4\n  num_tdt_durations", "  - 5\n  num_tdt_durations");
        },
        "'decoding.durations' differs from model_defaults.tdt_durations" },
    { "durations out of order",
        [](Members& members, const fs::path&) {
            replace(
                member(members, "model_config.yaml"), "  tdt_durations:\n  - 0\n", "  tdt_durations:\n  - 1\n  - 0\n");
        },
        "'model_defaults.tdt_durations' must be in increasing order" },
    { "a vocabulary list that differs from the tokenizer",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "  - bula\n", "  - bulx\n");
        },
        "joint.vocabulary differs from the tokenizer model's pieces" },
    { "a configuration that is not YAML",
        [](Members& members, const fs::path&) { member(members, "model_config.yaml") = "encoder: [1, 2\n"; },
        "model_config.yaml: not valid YAML" },
    { "a tokenizer that is not a model",
        [](Members& members, const fs::path&) { member(members, "_tokenizer.model") = "\x0a\xff\xff"; },
        "not a valid tokenizer model" },
};

TEST(NemoConversion, hostileArchivesEndInClearErrorsAndLeaveNothingBehind)
{
    const Members shared = readTar(sharedNemo());
    for (const HostileCase& hostile : hostileCases) {
        SCOPED_TRACE(hostile.name);
        Tavrin::Testing::TemporaryFolder temporary;
        const fs::path inside = temporary.path() / "cache" / "model";
        fs::create_directories(inside);
        Members members = shared;
        hostile.edit(members, temporary.path());
        writeTar(temporary.path() / "cache" / "model.nemo", members);
        try {
            ParakeetASR::Nemo::convertNemo(temporary.path() / "cache" / "model.nemo", inside, WeightFormat::int8);
            ADD_FAILURE() << "converted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(hostile.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(Tavrin::Testing::regularFilesBelow(temporary.path()), std::set<std::string> { "cache/model.nemo" });
        EXPECT_TRUE(fs::is_empty(inside));
        EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
    }
}

} // namespace
