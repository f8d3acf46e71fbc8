// CheckpointPickleTest.cpp - the restricted pickle reader on the publishers' checkpoint layouts: every
// real-layout file loads with its tensors and the settings beside them, and what a checkpoint never
// holds is refused by name without anything being run.
#include "NemoTestSupport.h"
#include "ParakeetASR/Nemo/StateDictPickle.h"
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>

namespace fs = std::filesystem;
using namespace Tavrin::Testing;
using ParakeetASR::Nemo::CheckpointSetting;
using ParakeetASR::Nemo::TorchCheckpoint;
using ParakeetASR::Networks::ModelFolderError;
using Platform::Tensor::Shape;

namespace {

fs::path speakerCheckpoints() { return fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speaker-checkpoints"; }

struct LayoutCase {
    const char* file;
    std::size_t tensors;
    std::size_t floating;
    const char* someTensor;
    Shape shape;
};

const LayoutCase layoutCases[] = {
    // {"args": Namespace, "model_state_dict": ...}, top folder "model.pth"
    { "fireredvad/VAD/model.pth.tar", 20, 20, "dfsmn.fsmn1.lookback_filter.weight", { 12, 1, 5 } },
    { "fireredvad-real/VAD/model.pth.tar", 45, 45, "dfsmn.fsmns.6.fsmn.lookahead_filter.weight", { 128, 1, 20 } },
    // A Lightning checkpoint saved from a GPU: top folder "archive", the LSTM in one storage on cuda:0
    { "segmentation-3.0/pytorch_model.bin", 38, 38, "lstm.weight_hh_l1_reverse", { 32, 8 } },
    // A bare state dict whose batch counters are 0-dim floats
    { "wespeaker-voxceleb-resnet34-LM/avg_model", 219, 219, "projection.weight", { 12, 16 } },
    // int64 batch counters beside a "state_dict" with "resnet." keys
    { "pyannote-wespeaker-voxceleb-resnet34-LM/pytorch_model.bin", 218, 182, "resnet.seg_1.weight", { 16, 640 } },
};

TEST(CheckpointPickle, everyPublishersLayoutLoadsWithItsTensorsReadable)
{
    for (const LayoutCase& layout : layoutCases) {
        SCOPED_TRACE(layout.file);
        TorchCheckpoint checkpoint(speakerCheckpoints() / layout.file, fs::path(layout.file).filename());
        const auto tensors = checkpoint.describe();
        EXPECT_EQ(tensors.size(), layout.tensors);
        ASSERT_TRUE(tensors.contains(layout.someTensor));
        EXPECT_EQ(tensors.at(layout.someTensor).shape, layout.shape);
        std::size_t floating = 0;
        for (const auto& [name, description] : tensors) {
            if (!description.floating)
                continue;
            ++floating;
            EXPECT_EQ(checkpoint.read(name).shape(), description.shape) << name;
        }
        EXPECT_EQ(floating, layout.floating);
    }
}

TEST(CheckpointPickle, tensorsSharingOneStorageReadFromTheirOwnOffsets)
{
    TorchCheckpoint checkpoint(speakerCheckpoints() / "segmentation-3.0/pytorch_model.bin", "pytorch_model.bin");
    // lstm.weight_hh_l0 starts 1,920 elements into the shared storage (after weight_ih_l0).
    const auto values = checkpoint.read("lstm.weight_hh_l0").toFloats();
    ASSERT_EQ(values.size(), 256u);
    EXPECT_NEAR(values[0], 0.26079848f, 1e-7);
    EXPECT_NEAR(std::accumulate(values.begin(), values.end(), 0.0), -2.3891184, 1e-5);
    EXPECT_NEAR(checkpoint.read("lstm.bias_ih_l0").toFloats()[0], -0.14986168f, 1e-7);
}

TEST(CheckpointPickle, aZeroDimensionalFloatReadsAsOneValue)
{
    TorchCheckpoint checkpoint(speakerCheckpoints() / "wespeaker-voxceleb-resnet34-LM/avg_model", "avg_model");
    const auto counter = checkpoint.read("bn1.num_batches_tracked");
    EXPECT_TRUE(counter.shape().empty());
    EXPECT_EQ(counter.toFloats(), std::vector<float> { 12345.0f });
}

void expectInteger(const std::map<std::string, CheckpointSetting>& settings, const std::string& path, std::int64_t want)
{
    ASSERT_TRUE(settings.contains(path)) << path;
    EXPECT_EQ(settings.at(path).kind, CheckpointSetting::Kind::integer) << path;
    EXPECT_EQ(settings.at(path).integer, want) << path;
}

void expectText(
    const std::map<std::string, CheckpointSetting>& settings, const std::string& path, const std::string& want)
{
    ASSERT_TRUE(settings.contains(path)) << path;
    EXPECT_EQ(settings.at(path).kind, CheckpointSetting::Kind::text) << path;
    EXPECT_EQ(settings.at(path).text, want) << path;
}

TEST(CheckpointPickle, theSettingsBesideTheStateDictAreKeptAsData)
{
    TorchCheckpoint vad(speakerCheckpoints() / "fireredvad/VAD/model.pth.tar", "model.pth.tar");
    expectInteger(vad.settings(), "args.H", 24);
    expectInteger(vad.settings(), "args.N1", 5);
    expectInteger(vad.settings(), "args.ignore_index", -1);
    expectText(vad.settings(), "args.unk", "<unk>");
    ASSERT_TRUE(vad.settings().contains("args.dropout"));
    EXPECT_DOUBLE_EQ(vad.settings().at("args.dropout").real, 0.05);

    TorchCheckpoint segmentation(speakerCheckpoints() / "segmentation-3.0/pytorch_model.bin", "pytorch_model.bin");
    const auto& settings = segmentation.settings();
    expectInteger(settings, "hyper_parameters.lstm.hidden_size", 8);
    EXPECT_EQ(settings.at("hyper_parameters.lstm.bidirectional").kind, CheckpointSetting::Kind::boolean);
    EXPECT_DOUBLE_EQ(settings.at("hyper_parameters.lstm.dropout").real, 0.5);
    expectText(settings, "pyannote.audio.versions.torch", "2.0.1");
    expectInteger(settings, "pyannote.audio.specifications.problem", 1);
    expectText(settings, "pyannote.audio.specifications.classes.2", "speaker#3");
    EXPECT_DOUBLE_EQ(settings.at("pyannote.audio.specifications.warm_up.1").real, 0.0);
    EXPECT_EQ(settings.at("pyannote.audio.specifications.min_duration").kind, CheckpointSetting::Kind::none);
    EXPECT_FALSE(settings.contains("state_dict"));

    TorchCheckpoint bare(speakerCheckpoints() / "wespeaker-voxceleb-resnet34-LM/avg_model", "avg_model");
    EXPECT_TRUE(bare.settings().empty());
}

// Pickle pieces beyond the shared helper's.
Pickle& longInteger(Pickle& pickle, std::int64_t value)
{
    pickle.op('\x8a').op('\x08');
    for (int i = 0; i < 8; ++i)
        pickle.op(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
    return pickle;
}

// {"args": <args>, "model_state_dict": {}}
std::string besideAnEmptyStateDict(const std::function<void(Pickle&)>& args)
{
    Pickle pickle;
    pickle.op('}').op('(').text("args");
    args(pickle);
    pickle.text("model_state_dict").emptyOrderedDict().op('u').op('.');
    return pickle.bytes;
}

struct HostilePickle {
    const char* name;
    std::function<std::string()> bytes;
    const char* message;
};

const HostilePickle hostilePickles[] = {
    { "another global", [] { return besideAnEmptyStateDict([](Pickle& p) { p.global("builtins", "eval"); }); },
        "names the global 'builtins.eval', which a checkpoint never holds" },
    { "a call of an allowed class made only by NEWOBJ",
        [] { return besideAnEmptyStateDict([](Pickle& p) { p.global("argparse", "Namespace").op(')').op('R'); }); },
        "calls 'argparse.Namespace' in a way a checkpoint never does" },
    { "a call of a storage class",
        [] { return besideAnEmptyStateDict([](Pickle& p) { p.global("torch", "LongStorage").op(')').op('R'); }); },
        "calls a storage class, which a checkpoint never calls" },
    { "an enum member made from text",
        [] {
            return besideAnEmptyStateDict(
                [](Pickle& p) { p.global("pyannote.audio.core.task", "Problem").text("x").op('\x85').op('R'); });
        },
        "calls 'pyannote.audio.core.task.Problem' in a way a checkpoint never does" },
    { "a new ordered dict by NEWOBJ",
        [] {
            return besideAnEmptyStateDict([](Pickle& p) { p.global("collections", "OrderedDict").op(')').op('\x81'); });
        },
        "makes a new object of the ordered dict class, which a checkpoint never makes" },
    { "a namespace made from arguments",
        [] {
            return besideAnEmptyStateDict(
                [](Pickle& p) { p.global("argparse", "Namespace").text("x").op('\x85').op('\x81'); });
        },
        "makes 'argparse.Namespace' in a way a checkpoint never does" },
    { "a version string given a state",
        [] {
            return besideAnEmptyStateDict([](Pickle& p) {
                p.global("torch.torch_version", "TorchVersion").text("2.0").op('\x85').op('\x81').op('}').op('b');
            });
        },
        "sets the state of 'torch.torch_version.TorchVersion' in a way a checkpoint never does" },
    { "a namespace given its state twice",
        [] {
            return besideAnEmptyStateDict([](Pickle& p) {
                p.global("argparse", "Namespace").op(')').op('\x81').op('}').op('b').op('}').op('b');
            });
        },
        "sets the state of 'argparse.Namespace' in a way a checkpoint never does" },
    { "an opcode outside the set",
        [] { return besideAnEmptyStateDict([](Pickle& p) { p.text("os").text("system").op('\x93'); }); },
        "holds opcode 0x93" },
    { "an append to a dict", [] { return besideAnEmptyStateDict([](Pickle& p) { p.op('}').integer(1).op('a'); }); },
        "appends to a dict" },
    { "two state dicts",
        [] {
            Pickle pickle;
            pickle.op('}').op('(').text("state_dict").emptyOrderedDict().text("model_state_dict").emptyOrderedDict();
            return pickle.op('u').op('.').bytes;
        },
        "holds more than one state dict" },
    { "settings nested past any checkpoint's",
        [] {
            return besideAnEmptyStateDict([](Pickle& p) {
                for (int i = 0; i < 40; ++i)
                    p.op(']').op('(');
                p.integer(1);
                for (int i = 0; i < 40; ++i)
                    p.op('e');
            });
        },
        "nests its settings deeper than 32 levels" },
    { "one list shared a billion times over by the memo",
        [] {
            return besideAnEmptyStateDict([](Pickle& p) {
                // Each level is its first copy, left on the stack, and nine more from the memo.
                for (int level = 0; level < 10; ++level)
                    p.op('(');
                for (int i = 0; i < 10; ++i)
                    p.integer(1);
                p.op('t').op('q').op('\x00');
                for (char level = 1; level < 10; ++level) {
                    for (int i = 0; i < 9; ++i)
                        p.op('h').op(static_cast<char>(level - 1));
                    p.op('t').op('q').op(level);
                }
            });
        },
        "holds more than 65536 settings" },
    { "a shape whose product overflows beside an empty extent",
        [] {
            Pickle pickle;
            pickle.emptyOrderedDict().op('(').text("w").global("torch._utils", "_rebuild_tensor_v2").op('(');
            pickle.op('(')
                .text("storage")
                .global("torch", "FloatStorage")
                .text("0")
                .text("cpu")
                .integer(0)
                .op('t')
                .op('Q');
            pickle.integer(0).op('(');
            longInteger(pickle, std::int64_t(1) << 62);
            longInteger(pickle, std::int64_t(1) << 62).integer(0).op('t');
            longInteger(pickle.op('('), std::int64_t(1) << 62).integer(1).integer(1).op('t');
            pickle.op('\x89').emptyOrderedDict().op('t').op('R').op('u').op('.');
            return pickle.bytes;
        },
        "rebuilds a tensor whose size overflows" },
};

TEST(CheckpointPickle, whatACheckpointNeverHoldsIsRefusedByName)
{
    for (const HostilePickle& hostile : hostilePickles) {
        SCOPED_TRACE(hostile.name);
        const std::string bytes = hostile.bytes();
        try {
            ParakeetASR::Nemo::readCheckpointPickle(std::as_bytes(std::span(bytes)), "data.pkl");
            ADD_FAILURE() << "accepted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(hostile.message), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("data.pkl: ", 0), 0u) << error.what();
        }
    }
}

TEST(CheckpointPickle, anElementCountThatOverflowsIsRefusedNotWrapped)
{
    ParakeetASR::Nemo::StoredTensor tensor;
    tensor.name = "w";
    tensor.shape = { std::int64_t(1) << 62, std::int64_t(1) << 62, 0 };
    EXPECT_EQ(tensor.elements(), 0);
    tensor.shape = { std::int64_t(1) << 62, 4 };
    EXPECT_THROW(tensor.elements(), ModelFolderError);
}

} // namespace
