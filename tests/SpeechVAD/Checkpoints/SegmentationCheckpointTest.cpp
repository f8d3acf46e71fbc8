// The publisher's segmentation checkpoint (the tiny fixture laid out as published: LSTM 8 x 2, linear
// 8 x 2, the LSTM in one storage saved on a GPU) converted into the network's weights: the sinc filters
// against the band-pass they stand for, written out independently; the layouts; and refusals by name.
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/Segmentation/SegmentationCheckpoint.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"
#include "Support/Files.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ParakeetASR::Nemo::TorchCheckpoint;
using ParakeetASR::Networks::ModelFolderError;
using ParakeetASR::Networks::TensorsInMemory;
using Platform::Tensor::Tensor;
using SpeechVAD::SegmentationModel;
namespace fs = std::filesystem;

namespace {

fs::path segmentationFolder()
{
    return Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints/segmentation-3.0";
}

std::map<std::string, Tensor> segmentationTensors()
{
    TorchCheckpoint checkpoint(segmentationFolder() / "pytorch_model.bin", "pytorch_model.bin");
    std::map<std::string, Tensor> tensors;
    for (const auto& [name, description] : checkpoint.describe())
        if (description.floating)
            tensors.emplace(name, checkpoint.read(name));
    return tensors;
}

std::string segmentationConfig() { return Tavrin::Testing::fileText(segmentationFolder() / "config.yaml"); }

Platform::Tensor::nn::ParameterMap convertedSegmentation()
{
    TorchCheckpoint checkpoint(segmentationFolder() / "pytorch_model.bin", "pytorch_model.bin");
    return SpeechVAD::SegmentationCheckpoint::convert(checkpoint, segmentationConfig());
}

std::string segmentationRefusal(const std::map<std::string, Tensor>& tensors, const std::string& configuration)
{
    TensorsInMemory source(tensors, "pytorch_model.bin");
    try {
        SpeechVAD::SegmentationCheckpoint::convert(source, configuration);
    } catch (const ModelFolderError& error) {
        return error.what();
    }
    return "converted";
}

} // namespace

// Filter f of the 40 pairs passes low_f ... high_f: the cosine filter is the windowed difference of two
// ideal low-passes, the sine filter its quadrature partner, both over taps k = -125 ... 125 at 16 kHz,
// scaled by 1 / (2 · band).
TEST(SegmentationCheckpoint, theSincFiltersAreTheWindowedBandPassesTheirFrequenciesDescribe)
{
    const auto tensors = segmentationTensors();
    const std::vector<float> lowHz = tensors.at("sincnet.conv1d.0.filterbank.low_hz_").toFloats();
    const std::vector<float> bandHz = tensors.at("sincnet.conv1d.0.filterbank.band_hz_").toFloats();
    const auto weights = convertedSegmentation();
    const Tensor& filters = weights.at("sincnet.conv.0.weight");
    ASSERT_EQ(filters.shape(), (Platform::Tensor::Shape { 80, 251, 1 }));
    EXPECT_EQ(weights.at("sincnet.conv.0.bias").toFloats(), std::vector<float>(80, 0.0f));
    const std::vector<float> taps = filters.toFloats();
    const double pi = std::numbers::pi;
    for (int f = 0; f < 40; ++f) {
        const double low = 50 + std::abs(lowHz[f]);
        const double high = std::clamp(low + 50 + std::abs(bandHz[f]), 50.0, 8000.0);
        for (int j = 0; j < 251; ++j) {
            const int k = j - 125;
            const double window = 0.54 - 0.46 * std::cos(2 * pi * j / 250);
            const double t = k / 16000.0;
            const double even = k == 0
                ? 1.0
                : (std::sin(2 * pi * high * t) - std::sin(2 * pi * low * t)) / (pi * t) * window / (2 * (high - low));
            const double odd = k == 0
                ? 0.0
                : (std::cos(2 * pi * low * t) - std::cos(2 * pi * high * t)) / (pi * t) * window / (2 * (high - low));
            EXPECT_NEAR(taps[static_cast<std::size_t>(f * 251 + j)], even, 1e-5)
                << "cosine filter " << f << ", tap " << j;
            EXPECT_NEAR(taps[static_cast<std::size_t>((40 + f) * 251 + j)], odd, 1e-5)
                << "sine filter " << f << ", tap " << j;
        }
    }
}

TEST(SegmentationCheckpoint, convolutionsAreLaidOutForTheNetworkAndEachLSTMLayersBiasesAddUp)
{
    const auto tensors = segmentationTensors();
    const auto weights = convertedSegmentation();

    const std::vector<float> torchLayout = tensors.at("sincnet.conv1d.1.weight").toFloats(); // [60, 80, 5]
    const std::vector<float> laid = weights.at("sincnet.conv.1.weight").toFloats(); // [60, 5, 80]
    for (int o : { 0, 31, 59 })
        for (int i : { 0, 17, 79 })
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(laid[static_cast<std::size_t>((o * 5 + k) * 80 + i)],
                    torchLayout[static_cast<std::size_t>((o * 80 + i) * 5 + k)]);

    for (const auto& [torchSuffix, stack] :
        { std::pair<std::string, std::string> { "l1", "lstm_fwd" }, { "l1_reverse", "lstm_bwd" } }) {
        const std::vector<float> ih = tensors.at("lstm.bias_ih_" + torchSuffix).toFloats();
        const std::vector<float> hh = tensors.at("lstm.bias_hh_" + torchSuffix).toFloats();
        const std::vector<float> bias = weights.at(stack + ".layers.1.bias").toFloats();
        ASSERT_EQ(bias.size(), 32u);
        for (std::size_t g = 0; g < bias.size(); ++g)
            EXPECT_FLOAT_EQ(bias[g], ih[g] + hh[g]);
        EXPECT_EQ(
            weights.at(stack + ".layers.1.Wx").toFloats(), tensors.at("lstm.weight_ih_" + torchSuffix).toFloats());
    }

    // The network the weights describe takes every one of them and scores a window.
    const SpeechVAD::SegmentationConfig configuration = SegmentationModel::configFor(weights);
    EXPECT_EQ(configuration.lstmHiddenSize, 8);
    EXPECT_EQ(configuration.lstmNumLayers, 2);
    EXPECT_EQ(configuration.linearHiddenSize, 8);
    SegmentationModel network(configuration);
    network.update(weights, Platform::Tensor::nn::Verify::all);
    std::vector<float> wave(16000);
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) * std::sin(0.0007f * static_cast<float>(i));
    const Tensor probabilities = network(Tensor::fromVector(wave, { 1, 1, 16000 }));
    const std::vector<float> values = probabilities.toFloats();
    ASSERT_EQ(probabilities.dim(2), 7);
    for (std::size_t frame = 0; frame < values.size() / 7; ++frame) {
        float sum = 0;
        for (int c = 0; c < 7; ++c)
            sum += values[frame * 7 + static_cast<std::size_t>(c)];
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    }
}

TEST(SegmentationCheckpoint, aCheckpointOrConfigurationOfAnotherNetworkIsRefusedByName)
{
    const auto tensors = segmentationTensors();
    auto edited = [&](const std::function<void(std::map<std::string, Tensor>&)>& edit) {
        std::map<std::string, Tensor> copy = tensors;
        edit(copy);
        return copy;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = segmentationConfig();
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::map<std::string, Tensor> tensors;
        std::string config;
        std::string expected;
    };
    const Case cases[] = {
        { "the classifier's bias missing", edited([](auto& t) { t.erase("classifier.bias"); }), segmentationConfig(),
            "pytorch_model.bin: tensor 'classifier.bias' is missing" },
        { "a window of another length",
            edited([](auto& t) { t["sincnet.conv1d.0.filterbank.window_"] = Tensor::zeros({ 100 }); }),
            segmentationConfig(),
            "pytorch_model.bin: tensor 'sincnet.conv1d.0.filterbank.window_' has shape [100], expected [125]" },
        { "a filter pushed past the Nyquist frequency", edited([](auto& t) {
             t["sincnet.conv1d.0.filterbank.low_hz_"] = Tensor::full({ 40, 1 }, 7950.0);
         }),
            segmentationConfig(),
            "pytorch_model.bin: converting gives values that are not finite in 'sincnet.conv.0.weight'" },
        { "recurrent layers the configuration does not have", tensors,
            replaced("hidden_size: 8\n    num_layers: 2\n    bidirectional",
                "hidden_size: 16\n    num_layers: 2\n    bidirectional"),
            "config.yaml: 'model.lstm.hidden_size' is 16; only 8 can be converted" },
        { "another stride", tensors, replaced("stride: 10", "stride: 5"),
            "config.yaml: 'model.sincnet.stride' is 5; only 10 can be converted" },
        { "one direction", tensors, replaced("bidirectional: true", "bidirectional: false"),
            "config.yaml: 'model.lstm.bidirectional' is false; only true can be converted" },
        { "four speakers per chunk", tensors, replaced("max_speakers_per_chunk: 3", "max_speakers_per_chunk: 4"),
            "config.yaml: 'task.max_speakers_per_chunk' is 4; only 3 can be converted" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(segmentationRefusal(c.tensors, c.config), c.expected) << c.name;
}
