// The publishers' speaker-embedding checkpoints (the tiny fixtures laid out as published: 4 first-stage
// channels, 16 values) converted into the network's weights: the converted network computes what an
// independent double-precision forward over the checkpoint's own tensors computes, batch norms applied as
// the publisher's network applies them; and what cannot convert is refused by name.
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Tensor.h"
#include "SpeechVAD/Speaker/WeSpeakerCheckpoint.h"
#include "SpeechVAD/Speaker/WeSpeakerNetwork.h"
#include "Support/Files.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using ParakeetASR::Nemo::TorchCheckpoint;
using ParakeetASR::Networks::ModelFolderError;
using ParakeetASR::Networks::TensorsInMemory;
using Platform::Tensor::Tensor;
using SpeechVAD::WeSpeakerNetwork;
namespace fs = std::filesystem;

namespace {

fs::path checkpoints() { return Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints"; }

std::map<std::string, Tensor> allTensors(TorchCheckpoint& checkpoint)
{
    std::map<std::string, Tensor> tensors;
    for (const auto& [name, description] : checkpoint.describe())
        if (description.floating)
            tensors.emplace(name, checkpoint.read(name));
    return tensors;
}

// A feature map [channels][height][width] in double precision.
struct Map {
    int channels = 0, height = 0, width = 0;
    std::vector<double> v;
    double& at(int c, int y, int x) { return v[static_cast<std::size_t>((c * height + y) * width + x)]; }
};

// The publisher's ResNet34 forward, written out from its layers: convolutions in its own layout
// [out, in, kh, kw] without bias, each followed by its batch norm (eps 1e-5), then the pooling and
// embedding of the network this project runs (population deviation + 1e-10, unit length).
class ReferenceForward {
public:
    ReferenceForward(const std::map<std::string, Tensor>& tensors, std::string prefix)
        : m_tensors(tensors)
        , m_prefix(std::move(prefix))
    {
    }

    std::vector<double> embed(const std::vector<float>& features, int frames)
    {
        Map x { 1, 80, frames, {} };
        x.v.resize(static_cast<std::size_t>(80 * frames));
        for (int t = 0; t < frames; ++t)
            for (int b = 0; b < 80; ++b)
                x.at(0, b, t) = features[static_cast<std::size_t>(t * 80 + b)];
        x = relu(norm(conv(x, "conv1", 1, 1), "bn1"));
        const int blocks[] = { 3, 4, 6, 3 };
        for (int stage = 0; stage < 4; ++stage) {
            for (int b = 0; b < blocks[stage]; ++b) {
                const std::string block = "layer" + std::to_string(stage + 1) + "." + std::to_string(b) + ".";
                const int stride = b == 0 && stage > 0 ? 2 : 1;
                Map y = relu(norm(conv(x, block + "conv1", stride, 1), block + "bn1"));
                y = norm(conv(y, block + "conv2", 1, 1), block + "bn2");
                const Map shortcut = stride == 2 ? norm(conv(x, block + "shortcut.0", 2, 0), block + "shortcut.1") : x;
                for (std::size_t i = 0; i < y.v.size(); ++i)
                    y.v[i] = std::max(0.0, y.v[i] + shortcut.v[i]);
                x = std::move(y);
            }
        }
        // Statistics over time of every (channel, band), channel-major.
        std::vector<double> mean, deviation;
        for (int c = 0; c < x.channels; ++c)
            for (int b = 0; b < x.height; ++b) {
                double sum = 0, squares = 0;
                for (int t = 0; t < x.width; ++t)
                    sum += x.at(c, b, t);
                const double mu = sum / x.width;
                for (int t = 0; t < x.width; ++t)
                    squares += (x.at(c, b, t) - mu) * (x.at(c, b, t) - mu);
                mean.push_back(mu);
                deviation.push_back(std::sqrt(squares / x.width + 1e-10));
            }
        mean.insert(mean.end(), deviation.begin(), deviation.end());
        const std::vector<double> w = values("seg_1.weight");
        std::vector<double> e = values("seg_1.bias");
        for (std::size_t o = 0; o < e.size(); ++o)
            for (std::size_t i = 0; i < mean.size(); ++i)
                e[o] += w[o * mean.size() + i] * mean[i];
        double norm2 = 1e-10;
        for (double value : e)
            norm2 += value * value;
        for (double& value : e)
            value /= std::sqrt(norm2);
        return e;
    }

private:
    std::vector<double> values(const std::string& name) const
    {
        const std::vector<float> floats = m_tensors.at(m_prefix + name).toFloats();
        return { floats.begin(), floats.end() };
    }

    Map conv(const Map& x, const std::string& name, int stride, int padding) const
    {
        const Tensor& weight = m_tensors.at(m_prefix + name + ".weight");
        const int out = static_cast<int>(weight.dim(0)), kernel = static_cast<int>(weight.dim(2));
        const std::vector<double> w = values(name + ".weight");
        Map y { out, (x.height + 2 * padding - kernel) / stride + 1, (x.width + 2 * padding - kernel) / stride + 1,
            {} };
        y.v.assign(static_cast<std::size_t>(y.channels * y.height * y.width), 0.0);
        for (int o = 0; o < out; ++o)
            for (int yy = 0; yy < y.height; ++yy)
                for (int xx = 0; xx < y.width; ++xx) {
                    double sum = 0;
                    for (int i = 0; i < x.channels; ++i)
                        for (int ky = 0; ky < kernel; ++ky)
                            for (int kx = 0; kx < kernel; ++kx) {
                                const int sy = yy * stride + ky - padding, sx = xx * stride + kx - padding;
                                if (sy < 0 || sx < 0 || sy >= x.height || sx >= x.width)
                                    continue;
                                sum += w[static_cast<std::size_t>(((o * x.channels + i) * kernel + ky) * kernel + kx)]
                                    * x.v[static_cast<std::size_t>((i * x.height + sy) * x.width + sx)];
                            }
                    y.at(o, yy, xx) = sum;
                }
        return y;
    }

    Map norm(Map x, const std::string& name) const
    {
        const auto gamma = values(name + ".weight"), beta = values(name + ".bias");
        const auto mean = values(name + ".running_mean"), variance = values(name + ".running_var");
        for (int c = 0; c < x.channels; ++c)
            for (int i = 0; i < x.height * x.width; ++i) {
                double& v = x.v[static_cast<std::size_t>(c * x.height * x.width + i)];
                v = (v - mean[c]) / std::sqrt(variance[c] + 1e-5) * gamma[c] + beta[c];
            }
        return x;
    }

    static Map relu(Map x)
    {
        for (double& v : x.v)
            v = std::max(0.0, v);
        return x;
    }

    const std::map<std::string, Tensor>& m_tensors;
    std::string m_prefix;
};

std::vector<float> randomFeatures(int frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    std::vector<float> features(static_cast<std::size_t>(frames * 80));
    for (float& v : features)
        v = normal(generator);
    return features;
}

std::string configText(const std::string& folder)
{
    return Tavrin::Testing::fileText(checkpoints() / folder / "config.yaml");
}

std::string refusal(const std::map<std::string, Tensor>& tensors, const std::string& config)
{
    TensorsInMemory source(tensors, "avg_model");
    try {
        SpeechVAD::WeSpeakerCheckpoint::convert(source, config);
    } catch (const ModelFolderError& error) {
        return error.what();
    }
    return "converted";
}

} // namespace

TEST(WeSpeakerCheckpoint, theConvertedNetworkComputesWhatThePublishersLayersComputeWithTheirBatchNorms)
{
    struct Case {
        const char* folder;
        const char* weights;
        const char* prefix;
    };
    for (const Case& c : { Case { "wespeaker-voxceleb-resnet34-LM", "avg_model", "" },
             Case { "pyannote-wespeaker-voxceleb-resnet34-LM", "pytorch_model.bin", "resnet." } }) {
        SCOPED_TRACE(c.folder);
        TorchCheckpoint forConversion(checkpoints() / c.folder / c.weights, c.weights);
        const Platform::Tensor::nn::ParameterMap converted
            = SpeechVAD::WeSpeakerCheckpoint::convert(forConversion, configText(c.folder));
        EXPECT_EQ(converted.count("projection.weight"), 0u);

        const WeSpeakerNetwork::Size size = WeSpeakerNetwork::sizeFor(converted);
        EXPECT_EQ(size, (WeSpeakerNetwork::Size { 4, 16 }));
        WeSpeakerNetwork network(size);
        network.update(converted, Platform::Tensor::nn::Verify::all);

        TorchCheckpoint original(checkpoints() / c.folder / c.weights, c.weights);
        const std::map<std::string, Tensor> tensors = allTensors(original);
        ReferenceForward reference(tensors, c.prefix);
        for (int frames : { 20, 57 }) {
            const std::vector<float> features = randomFeatures(frames, 7u + static_cast<unsigned>(frames));
            const std::vector<double> expected = reference.embed(features, frames);
            const std::vector<float> actual = network(Tensor::fromVector(features, { 1, frames, 80, 1 })).toFloats();
            ASSERT_EQ(actual.size(), expected.size());
            for (std::size_t i = 0; i < actual.size(); ++i)
                EXPECT_NEAR(actual[i], expected[i], 1e-4) << "value " << i << " of " << frames << " frames";
        }
    }
}

TEST(WeSpeakerCheckpoint, aCheckpointOrConfigurationOfAnotherNetworkIsRefusedByName)
{
    TorchCheckpoint checkpoint(checkpoints() / "wespeaker-voxceleb-resnet34-LM/avg_model", "avg_model");
    const std::map<std::string, Tensor> tensors = allTensors(checkpoint);
    const std::string config = configText("wespeaker-voxceleb-resnet34-LM");
    auto edited = [&](const std::function<void(std::map<std::string, Tensor>&)>& edit) {
        std::map<std::string, Tensor> copy = tensors;
        edit(copy);
        return copy;
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = config;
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
        { "a batch norm missing", edited([](auto& t) { t.erase("layer3.2.bn2.running_var"); }), config,
            "avg_model: tensor 'layer3.2.bn2.running_var' is missing" },
        { "an embedding bias of another width", edited([](auto& t) { t["seg_1.bias"] = Tensor::zeros({ 5 }); }), config,
            "avg_model: tensor 'seg_1.bias' has shape [5], expected [16]" },
        { "a negative variance", edited([](auto& t) { t["bn1.running_var"] = Tensor::full({ 4 }, -1.0); }), config,
            "avg_model: converting gives values that are not finite in 'conv1.bias'" },
        { "a second embedding layer", edited([](auto& t) {
             t["seg_2.weight"] = Tensor::zeros({ 16, 16 });
         }),
            config, "avg_model: a second embedding layer ('seg_2') cannot be converted" },
        { "another band count", tensors, replaced("feat_dim: 80", "feat_dim: 40"),
            "config.yaml: 'model_args.feat_dim' is 40; only 80 can be converted" },
        { "two embedding layers configured", tensors, replaced("two_emb_layer: false", "two_emb_layer: true"),
            "config.yaml: 'model_args.two_emb_layer' is true; only false can be converted" },
        { "another model", tensors, replaced("model: ResNet34", "model: ECAPA_TDNN"),
            "config.yaml: 'model' is ECAPA_TDNN; only ResNet34 can be converted" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.tensors, c.config), c.expected) << c.name;
    EXPECT_NE(refusal(tensors, "model: [unclosed").find("config.yaml: not valid YAML"), std::string::npos);
}
