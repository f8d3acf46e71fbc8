// SegmentationModel.cpp - construction from the configuration and the forward pass.
#include "SpeechVAD/Segmentation/SegmentationModel.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Softmax.h"
#include "SpeechVAD/SafetensorsWeights.h"

#include <string>

namespace SpeechVAD {

using Platform::Tensor::Tensor;

namespace {

    std::shared_ptr<MLXCommon::LSTMStack> makeSegmentationStack(const SegmentationConfig& config)
    {
        TAVRIN_INVARIANT(!config.sincnetFilters.empty(), "SegmentationModel: no SincNet stage");
        std::vector<std::shared_ptr<MLXCommon::LSTMLayer>> layers;
        for (int i = 0; i < config.lstmNumLayers; ++i) {
            // Later layers read both directions of the layer below.
            const int input = i == 0 ? config.sincnetFilters.back() : 2 * config.lstmHiddenSize;
            layers.push_back(std::make_shared<MLXCommon::LSTMLayer>(input, config.lstmHiddenSize));
        }
        return std::make_shared<MLXCommon::LSTMStack>(std::move(layers));
    }

    // Bounds on the sizes read off weights: a hostile file must not make the network allocate without
    // limit before its shapes are checked (the published network is 128 wide, 4 layers deep).
    constexpr std::int64_t widest = 512;
    constexpr int deepest = 8;

    // dim `axis` of the named weight when it has `rank` axes, else 0.
    std::int64_t extent(const Platform::Tensor::nn::ParameterMap& weights, const std::string& name, int rank, int axis)
    {
        auto found = weights.find(name);
        if (found == weights.end() || found->second.ndim() != rank)
            return 0;
        return found->second.shape()[static_cast<std::size_t>(axis)];
    }

    int countLayers(
        const Platform::Tensor::nn::ParameterMap& weights, const std::string& prefix, const std::string& suffix)
    {
        int count = 0;
        while (count <= deepest && weights.count(prefix + std::to_string(count) + suffix))
            ++count;
        return count;
    }

} // namespace

SegmentationConfig SegmentationModel::configFor(const Platform::Tensor::nn::ParameterMap& weights)
{
    SegmentationConfig config = SegmentationConfig::defaultConfig();
    const std::int64_t hidden = extent(weights, "lstm_fwd.layers.0.Wh", 2, 1);
    const int layers = countLayers(weights, "lstm_fwd.layers.", ".Wh");
    if (hidden > 0 && hidden <= widest && layers > 0 && layers <= deepest) {
        config.lstmHiddenSize = static_cast<int>(hidden);
        config.lstmNumLayers = layers;
    }
    const std::int64_t linearWidth = extent(weights, "linear.0.weight", 2, 0);
    const int linearLayers = countLayers(weights, "linear.", ".weight");
    if (linearWidth > 0 && linearWidth <= widest && linearLayers > 0 && linearLayers <= deepest) {
        config.linearHiddenSize = static_cast<int>(linearWidth);
        config.linearNumLayers = linearLayers;
    }
    const std::int64_t classes = extent(weights, "classifier.weight", 2, 0);
    if (classes > 0 && classes <= widest)
        config.numClasses = static_cast<int>(classes);
    return config;
}

std::shared_ptr<SegmentationModel> SegmentationModel::load(const std::filesystem::path& folder)
{
    const Platform::Tensor::nn::ParameterMap weights = readSafetensorsWeights(folder);
    auto network = std::make_shared<SegmentationModel>(configFor(weights));
    loadSafetensorsWeights(*network, weights);
    return network;
}

SegmentationModel::SegmentationModel(const SegmentationConfig& config)
    : m_config(config)
    , m_sincnet(std::make_shared<SincNet>(config))
    , m_lstmFwd(makeSegmentationStack(config))
    , m_lstmBwd(makeSegmentationStack(config))
{
    for (int i = 0; i < config.linearNumLayers; ++i) {
        const int input = i == 0 ? 2 * config.lstmHiddenSize : config.linearHiddenSize;
        m_linear.push_back(std::make_shared<Platform::Tensor::nn::Linear>(input, config.linearHiddenSize));
    }
    m_classifier = std::make_shared<Platform::Tensor::nn::Linear>(config.linearHiddenSize, config.numClasses);
    registerModule("sincnet", m_sincnet);
    registerModule("lstm_fwd", m_lstmFwd);
    registerModule("lstm_bwd", m_lstmBwd);
    registerModules("linear", m_linear);
    registerModule("classifier", m_classifier);
}

SegmentationModel::~SegmentationModel() = default;

Tensor SegmentationModel::operator()(const Tensor& waveform) const
{
    Tensor x = (*m_sincnet)(waveform).permute({ 0, 2, 1 });
    x = MLXCommon::bidirectionalLSTM(x, *m_lstmFwd, *m_lstmBwd);
    for (const auto& layer : m_linear)
        x = Platform::Tensor::leakyRelu((*layer)(x), SincNet::leakySlope);
    return Platform::Tensor::softmax((*m_classifier)(x));
}

} // namespace SpeechVAD
