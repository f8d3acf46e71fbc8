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

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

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

// Gives the stored zip entry `name` an uncompressed size (local and central headers alike) other than the
// bytes it holds, which stay its compressed size.
void declareEntrySize(std::string& zip, const std::string& name, std::uint32_t size)
{
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    auto nameAt = [&](std::size_t header, std::size_t lengthField, std::size_t nameField) {
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(zip[header + lengthField]))
            | static_cast<std::size_t>(static_cast<unsigned char>(zip[header + lengthField + 1])) << 8;
        return zip.compare(header + nameField, length, name) == 0 && length == name.size();
    };
    int patched = 0;
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) {
        if (nameAt(at, 26, 30))
            put(at + 22), ++patched;
    }
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        if (nameAt(at, 28, 46))
            put(at + 24), ++patched;
    }
    ASSERT_EQ(patched, 2) << name;
}

// One tar header block (GNU layout) with its checksum; `edit` fills in further fields first.
std::string tarHeader(
    const std::string& name, char type, std::uint64_t size,
    const std::function<void(std::string&)>& edit = [](std::string&) {})
{
    std::string block(512, '\0');
    auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
        block.replace(at, width - 1, text);
    };
    block.replace(0, name.size(), name);
    octal(100, 8, 0644);
    octal(124, 12, size);
    block[156] = type;
    block.replace(257, 8, std::string("ustar  \0", 8));
    edit(block);
    block.replace(148, 8, "        ");
    unsigned sum = 0;
    for (char c : block)
        sum += static_cast<unsigned char>(c);
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    block.replace(148, 7, std::string(text, 6) + '\0');
    return block;
}

// The checkpoint member as a sparse file of `logical` bytes storing one 512-byte piece at its end.
std::string sparseCheckpointMember(std::uint64_t logical)
{
    auto octal = [](std::string& block, std::size_t at, std::uint64_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%011llo", static_cast<unsigned long long>(value));
        block.replace(at, 11, text);
    };
    return tarHeader("./model_weights.ckpt", 'S', 512, [&](std::string& block) {
        octal(block, 386, logical - 512); // the stored piece's place
        octal(block, 398, 512); // and length
        octal(block, 483, logical); // the file's size
    }) + std::string(512, 'x');
}

// Flips the first float of every storage to `value`: some network tensor then holds it.
void setFirstValues(Members& members, const fs::path& scratch, float value)
{
    std::string& checkpoint = member(members, "model_weights.ckpt");
    const fs::path file = scratch / "state-in.zip";
    std::ofstream(file, std::ios::binary) << checkpoint;
    Members entries = readZip(file);
    for (auto& [name, bytes] : entries) {
        if (name.find("/data/") != std::string::npos && bytes.size() >= 4)
            std::memcpy(bytes.data(), &value, 4);
    }
    fs::remove(file);
    checkpoint = writeZip(scratch / "state.zip", entries);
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
    { "a storage declaring 2 GiB and holding 2 bytes",
        [](Members& members, const fs::path& scratch) {
            std::string zip = writeZip(scratch / "state.zip",
                { { "model_weights/data.pkl", onePicklishStateDict("joint.enc.bias", 1 << 29, 0, { 1 << 29 }) },
                    { "model_weights/data/0", "xx" }, { "model_weights/version", "3\n" } });
            declareEntrySize(zip, "model_weights/data/0", 1u << 31);
            member(members, "model_weights.ckpt") = zip;
        },
        "holds the entry 'model_weights/data/0' of 2147483648 bytes, more than the archive's" },
    { "a weight that is not a number",
        [](Members& members, const fs::path& scratch) { setFirstValues(members, scratch, std::nanf("")); },
        "' holds a value that is not finite" },
    { "an infinite weight",
        [](Members& members, const fs::path& scratch) {
            setFirstValues(members, scratch, std::numeric_limits<float>::infinity());
        },
        "' holds a value that is not finite" },
    { "a weight beyond float16",
        [](Members& members, const fs::path& scratch) { setFirstValues(members, scratch, 1e6f); },
        "' holds a value beyond float16's range" },
    { "a transform longer than the recogniser's",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "n_fft: 512", "n_fft: 1024");
        },
        "'preprocessor.n_fft' gives a model the recogniser cannot run (nFFT must be from winLength to 512)" },
    { "a duration longer than the recogniser's",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "  - 4\n  greedy", "  - 2000\n  greedy");
            replace(
                member(members, "model_config.yaml"), "  - 4\n  num_tdt_durations", "  - 2000\n  num_tdt_durations");
        },
        "'model_defaults.tdt_durations' gives a model the recogniser cannot run (durationBins must hold values "
        "from 0 to 1024)" },
    { "a sample rate below the recogniser's",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "  sample_rate: 16000", "  sample_rate: 800");
        },
        "'preprocessor.sample_rate' gives a model the recogniser cannot run (sampleRate must be from 1000" },
    { "more prediction layers than the recogniser's",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "pred_rnn_layers: 2", "pred_rnn_layers: 17");
        },
        "'decoder.prednet.pred_rnn_layers' gives a model the recogniser cannot run (decoderLayers must be from 1 "
        "to 16)" },
    { "more mel features than the recogniser's",
        [](Members& members, const fs::path&) {
            replace(member(members, "model_config.yaml"), "features: 128", "features: 600");
            replace(member(members, "model_config.yaml"), "feat_in: 128", "feat_in: 600");
        },
        "'encoder.feat_in' gives a model the recogniser cannot run (numMelBins must be from 1 to 512)" },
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

TEST(NemoConversion, aCheckpointMemberLargerThanTheArchiveCanHoldIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        std::string member; // raw tar blocks of the checkpoint member
        const char* message;
    };
    const Case cases[] = {
        // 10 KB of archive that once wrote 2 GiB of zeros.
        { "a sparse member of 2 GiB", sparseCheckpointMember(std::uint64_t(1) << 31),
            "member 'model_weights.ckpt': is a sparse file" },
        { "a member declaring 1 GiB",
            tarHeader("./model_weights.ckpt", '0', std::uint64_t(1) << 30) + std::string(512, 'x'),
            "member 'model_weights.ckpt': declares 1073741824 bytes, more than a checkpoint in an archive of" },
    };
    Members others = readTar(sharedNemo());
    std::erase_if(others, [](const auto& entry) { return entry.first.ends_with(".ckpt"); });
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        Tavrin::Testing::TemporaryFolder temporary;
        const fs::path inside = temporary.path() / "cache" / "model";
        fs::create_directories(inside);
        writeTar(temporary.path() / "others.tar", others);
        const std::string archive = hostile.member + fileText(temporary.path() / "others.tar");
        fs::remove(temporary.path() / "others.tar");
        std::ofstream(temporary.path() / "cache" / "model.nemo", std::ios::binary) << archive;
        try {
            ParakeetASR::Nemo::convertNemo(temporary.path() / "cache" / "model.nemo", inside, WeightFormat::int8);
            ADD_FAILURE() << "converted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(hostile.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(Tavrin::Testing::regularFilesBelow(temporary.path()), std::set<std::string> { "cache/model.nemo" });
        EXPECT_TRUE(fs::is_empty(inside));
    }
}

} // namespace
