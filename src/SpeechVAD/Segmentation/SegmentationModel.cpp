// SegmentationModel.cpp - construction from the configuration and the forward pass.
#include "SpeechVAD/Segmentation/SegmentationModel.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Softmax.h"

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

} // namespace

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
