// SortformerConversionTest.cpp - the publisher's Sortformer archive converted into the diarizer's folder:
// what the folder holds, the older name of the cache update key, and archives the conversion refuses
// with an error naming the archive and what is wrong, leaving nothing behind.
#include "ParakeetASR/Nemo/NemoTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/Diarization/SortformerConversion.h"
#include "SpeechVAD/Diarization/SortformerConversionError.h"
#include "Support/Files.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestData.h"
#include "Support/ThrownBy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace fs = std::filesystem;
using namespace Tavrin::Testing;
using SpeechVAD::convertSortformerNemo;
using SpeechVAD::SortformerConversionError;

namespace {

fs::path sortformerArchive() { return testDataDir() / "fixtures/sortformer/tiny.nemo"; }

// The tiny archive with its configuration changed by replacing `from` with `to`.
fs::path editedArchive(const fs::path& folder, const std::string& from, const std::string& to)
{
    Members members = readTar(sortformerArchive());
    std::string& yaml = member(members, "model_config.yaml");
    const std::size_t at = yaml.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the configuration holds no '" + from + "'");
    yaml.replace(at, from.size(), to);
    const fs::path archive = folder / "tiny.nemo";
    writeTar(archive, members);
    return archive;
}

TEST(SortformerConversion, theFolderHoldsTheNetworkTheFrontEndBuffersAndTheConfiguration)
{
    TemporaryFolder temporary;
    const fs::path folder = temporary.path() / "model";
    convertSortformerNemo(sortformerArchive(), folder);
    EXPECT_TRUE(SpeechVAD::isCompleteSortformerFolder(folder));
    EXPECT_EQ(regularFilesBelow(folder),
        (std::set<std::string> { "Sortformer.mlmodelc/model.json", "Sortformer.mlmodelc/model.safetensors",
            "config.json", "preprocessor.safetensors" }));

    const auto frontEnd = Platform::Tensor::Safetensors::load(folder / "preprocessor.safetensors");
    EXPECT_EQ(frontEnd.tensors.at("window").shape(), (Platform::Tensor::Shape { 400 }));
    EXPECT_EQ(frontEnd.tensors.at("fb").shape(), (Platform::Tensor::Shape { 128, 257 }));
    // The symmetric Hann window peaks in its middle.
    const auto window = frontEnd.tensors.at("window").toFloats();
    EXPECT_NEAR(window.front(), 0.0f, 1e-7f);
    EXPECT_NEAR(std::max(window[199], window[200]), 1.0f, 1e-4f);

    const auto config = nlohmann::json::parse(fileText(folder / "config.json"));
    EXPECT_EQ(config.at("fcDModel"), 64);
    EXPECT_EQ(config.at("nMels"), 128);
    EXPECT_EQ(config.at("winLength"), 400);
    EXPECT_EQ(config.at("hopLength"), 160);
    EXPECT_EQ(config.at("chunkFrames"), 112);
    EXPECT_EQ(config.at("spkcacheFrames"), 188);
    EXPECT_EQ(config.at("fifoFrames"), 40);
    EXPECT_NEAR(config.at("preEmphasis").get<double>(), 0.97, 1e-12);
    EXPECT_NEAR(config.at("logZeroGuard").get<double>(), std::ldexp(1.0, -24), 1e-20);
    EXPECT_EQ(config.at("streaming").at("spkcacheUpdatePeriod"), 188);

    // The network keeps only what inference reads.
    const auto network = Platform::Tensor::Safetensors::load(folder / "Sortformer.mlmodelc/model.safetensors");
    EXPECT_FALSE(network.tensors.contains("sortformer_modules.hidden_to_spks.weight"));
    EXPECT_FALSE(network.tensors.contains("encoder.layers.0.conv.batch_norm.num_batches_tracked"));
    EXPECT_EQ(network.metadata.at("transformer_heads"), "2");
}

TEST(SortformerConversion, theOlderNameOfTheCacheUpdatePeriodIsAccepted)
{
    TemporaryFolder temporary;
    const fs::path archive
        = editedArchive(temporary.path(), "spkcache_update_period: 188", "spkcache_refresh_rate: 144");
    convertSortformerNemo(archive, temporary.path() / "model");
    const auto config = nlohmann::json::parse(fileText(temporary.path() / "model/config.json"));
    EXPECT_EQ(config.at("streaming").at("spkcacheUpdatePeriod"), 144);
}

struct RefusedCase {
    const char* name;
    std::function<fs::path(const fs::path& folder)> archive;
    const char* message;
};

TEST(SortformerConversion, refusedArchivesSayWhyAndLeaveNothingBehind)
{
    const RefusedCase cases[] = {
        { "no state dict",
            [](const fs::path& folder) {
                Members members = readTar(sortformerArchive());
                std::erase_if(members, [](const auto& each) { return each.first.ends_with("model_weights.ckpt"); });
                writeTar(folder / "tiny.nemo", members);
                return folder / "tiny.nemo";
            },
            "tiny.nemo: holds no model_weights.ckpt" },
        { "striding subsampling",
            [](const fs::path& folder) {
                return editedArchive(folder, "subsampling: dw_striding", "subsampling: striding");
            },
            "tiny.nemo: model_config.yaml: 'encoder.subsampling' is \"striding\"; only \"dw_striding\" is supported" },
        { "absolute positions",
            [](const fs::path& folder) {
                return editedArchive(folder, "self_attention_model: rel_pos", "self_attention_model: abs_pos");
            },
            "'encoder.self_attention_model' is \"abs_pos\"" },
        { "pre-norm transformer",
            [](const fs::path& folder) { return editedArchive(folder, "pre_ln: false", "pre_ln: true"); },
            "'transformer_encoder.pre_ln' must be false" },
        { "another activation",
            [](const fs::path& folder) { return editedArchive(folder, "hidden_act: relu", "hidden_act: gelu"); },
            "'transformer_encoder.hidden_act' is \"gelu\"" },
        { "a tensor of another shape",
            [](const fs::path& folder) { return editedArchive(folder, "inner_size: 48", "inner_size: 50"); },
            "tiny.nemo: model_weights.ckpt: tensor 'transformer_encoder.layers.0.second_sub_layer.dense_in.bias' "
            "has shape [48] but model_config.yaml gives [50]" },
        { "not an archive",
            [](const fs::path& folder) {
                std::ofstream(folder / "tiny.nemo") << "not a tar";
                return folder / "tiny.nemo";
            },
            "tiny.nemo: not a" },
    };
    for (const RefusedCase& each : cases) {
        SCOPED_TRACE(each.name);
        TemporaryFolder temporary;
        const fs::path archive = each.archive(temporary.path());
        const fs::path destination = temporary.path() / "model";
        const auto error = thrownBy<SortformerConversionError>([&] { convertSortformerNemo(archive, destination); });
        EXPECT_NE(std::string(error.what()).find(each.message), std::string::npos) << error.what();
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_EQ(regularFilesBelow(temporary.path()), (std::set<std::string> { "tiny.nemo" }));
    }
}

TEST(SortformerConversion, aFailedConversionLeavesAnEarlierFolderAndItsSurroundingsAlone)
{
    TemporaryFolder temporary;
    const fs::path destination = temporary.path() / "model";
    convertSortformerNemo(sortformerArchive(), destination);
    const auto before = regularFilesBelow(destination);
    const fs::path broken = editedArchive(temporary.path(), "pre_ln: false", "pre_ln: true");
    EXPECT_THROW(convertSortformerNemo(broken, destination), SortformerConversionError);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        convertSortformerNemo(sortformerArchive(), destination, stop.get_token()), Platform::Async::CancellationError);
    EXPECT_EQ(regularFilesBelow(destination), before);
    EXPECT_TRUE(SpeechVAD::isCompleteSortformerFolder(destination));
}

} // namespace
