#include "SpeechVAD/Speaker/WeSpeakerCheckpoint.h"

#include "ParakeetASR/Networks/ModelFolderError.h"
#include "SpeechVAD/CheckpointReading.h"

#include <cmath>
#include <vector>

namespace SpeechVAD::WeSpeakerCheckpoint {

using namespace CheckpointReading;
using ParakeetASR::Networks::ModelFolderError;
using ParakeetASR::Networks::TensorDescription;
using Platform::Tensor::Tensor;

namespace {

    constexpr int bands = 80;
    constexpr int blocksPerStage[] = { 3, 4, 6, 3 };

    class Reader {
    public:
        Reader(ParakeetASR::Networks::TensorSource& source, std::string prefix)
            : m_source(source)
            , m_described(source.describe())
            , m_prefix(std::move(prefix))
        {
        }

        bool has(const std::string& name) const { return m_described.count(m_prefix + name) > 0; }

        Tensor take(const std::string& name, const Platform::Tensor::Shape& shape)
        {
            return CheckpointReading::take(m_source, m_described, m_prefix + name, shape);
        }

        // conv [out, in, kh, kw] without bias, then batch norm `norm` -> weight [out, kh, kw, in] and bias.
        void fold(const std::string& conv, const std::string& norm, std::int64_t out, std::int64_t in,
            std::int64_t kernel, const std::string& to, Platform::Tensor::nn::ParameterMap& weights)
        {
            const std::vector<float> w = take(conv + ".weight", { out, in, kernel, kernel }).toFloats();
            const std::vector<float> gamma = take(norm + ".weight", { out }).toFloats();
            const std::vector<float> beta = take(norm + ".bias", { out }).toFloats();
            const std::vector<float> mean = take(norm + ".running_mean", { out }).toFloats();
            const std::vector<float> variance = take(norm + ".running_var", { out }).toFloats();
            std::vector<float> folded(w.size());
            std::vector<float> bias(static_cast<std::size_t>(out));
            for (std::int64_t o = 0; o < out; ++o) {
                const auto c = static_cast<std::size_t>(o);
                const double scale = double(gamma[c]) / std::sqrt(double(variance[c]) + batchNormEpsilon);
                bias[c] = static_cast<float>(double(beta[c]) - double(mean[c]) * scale);
                for (std::int64_t i = 0; i < in; ++i)
                    for (std::int64_t y = 0; y < kernel; ++y)
                        for (std::int64_t x = 0; x < kernel; ++x)
                            folded[static_cast<std::size_t>(((o * kernel + y) * kernel + x) * in + i)]
                                = static_cast<float>(
                                    double(w[static_cast<std::size_t>(((o * in + i) * kernel + y) * kernel + x)])
                                    * scale);
            }
            weights[to + ".weight"] = Tensor::fromVector(folded, { out, kernel, kernel, in });
            weights[to + ".bias"] = Tensor::fromVector(bias, { out });
        }

        const std::string& fileName() const { return m_source.fileName(); }

    private:
        ParakeetASR::Networks::TensorSource& m_source;
        std::map<std::string, TensorDescription> m_described;
        std::string m_prefix;
    };

    // "" for the publisher's keys, "resnet." for the diarization publisher's copy.
    std::string keyPrefix(const std::map<std::string, TensorDescription>& described, const std::string& file)
    {
        for (const char* prefix : { "", "resnet." })
            if (described.count(std::string(prefix) + "conv1.weight"))
                return prefix;
        throw ModelFolderError(file + ": tensor 'conv1.weight' is missing");
    }

    void checkConfiguration(const ConfigValues& config, std::int64_t embedding)
    {
        // The publisher names the model; the copy names the class that builds it.
        if (auto model = config.text("model"))
            config.expect("model", *model == "ResNet34", "ResNet34");
        if (auto target = config.text("model._target_"))
            config.expect("model._target_", target->ends_with("WeSpeakerResNet34"), "WeSpeakerResNet34");
        auto is = [&](const std::string& path, long long value) {
            auto found = config.integer(path);
            config.expect(path, !found || *found == value, std::to_string(value));
        };
        is("model_args.feat_dim", bands);
        is("model_args.embed_dim", embedding);
        if (auto pooling = config.text("model_args.pooling_func"))
            config.expect("model_args.pooling_func", *pooling == "TSTP", "TSTP");
        auto twoLayers = config.flag("model_args.two_emb_layer");
        config.expect("model_args.two_emb_layer", !twoLayers || !*twoLayers, "false");
    }

} // namespace

Platform::Tensor::nn::ParameterMap convert(
    ParakeetASR::Networks::TensorSource& source, const std::string& configYaml, const std::string& configName)
{
    const ConfigValues config(configYaml, configName);
    const std::string& file = source.fileName();
    const auto described = source.describe();
    const std::string prefix = keyPrefix(described, file);
    Reader reader(source, prefix);

    const Platform::Tensor::Shape& stem = described.at(prefix + "conv1.weight").shape;
    const std::int64_t channels = stem.size() == 4 ? stem[0] : 0;
    if (channels < 1 || channels > 64)
        throw ModelFolderError(file + ": tensor 'conv1.weight' has shape " + shapeText(stem)
            + ", which is not the first layer of a ResNet34");
    if (reader.has("seg_2.weight"))
        throw ModelFolderError(file + ": a second embedding layer ('seg_2') cannot be converted");
    // Mean and deviation of the last stage's 8c channels over the 10 bands left of 80.
    const std::int64_t pooled = 2 * 8 * channels * (bands / 8);
    auto head = described.find(prefix + "seg_1.weight");
    const std::int64_t embedding
        = head != described.end() && head->second.shape.size() == 2 ? head->second.shape[0] : 0;
    if (embedding < 1 || embedding > 1024)
        throw ModelFolderError(file + ": tensor 'seg_1.weight' is missing or not an embedding layer");
    checkConfiguration(config, embedding);

    Platform::Tensor::nn::ParameterMap weights;
    reader.fold("conv1", "bn1", channels, 1, 3, "conv1", weights);
    std::int64_t in = channels;
    for (int stage = 0; stage < 4; ++stage) {
        const std::int64_t out = channels << stage;
        const std::string layer = "layer" + std::to_string(stage + 1) + ".";
        for (int b = 0; b < blocksPerStage[stage]; ++b) {
            const std::string block = layer + std::to_string(b) + ".";
            reader.fold(block + "conv1", block + "bn1", out, b == 0 ? in : out, 3, block + "conv1", weights);
            reader.fold(block + "conv2", block + "bn2", out, out, 3, block + "conv2", weights);
            if (b == 0 && stage > 0)
                reader.fold(block + "shortcut.0", block + "shortcut.1", out, in, 1, block + "shortcut", weights);
            else if (reader.has(block + "shortcut.0.weight"))
                throw ModelFolderError(file + ": block '" + block + "' has a shortcut a ResNet34 has not");
        }
        if (reader.has(layer + std::to_string(blocksPerStage[stage]) + ".conv1.weight"))
            throw ModelFolderError(file + ": stage '" + layer + "' has more blocks than a ResNet34");
        in = out;
    }
    weights["embedding.weight"] = reader.take("seg_1.weight", { embedding, pooled });
    weights["embedding.bias"] = reader.take("seg_1.bias", { embedding });

    requireFinite(weights, file);
    return weights;
}

} // namespace SpeechVAD::WeSpeakerCheckpoint
