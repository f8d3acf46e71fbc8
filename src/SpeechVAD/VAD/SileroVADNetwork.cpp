// SileroVADNetwork.cpp - forward pass: reflection pad, learned STFT, magnitude, encoder, one LSTM step,
// decoder.
#include "SpeechVAD/VAD/SileroVADNetwork.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"

namespace SpeechVAD {

using Platform::Tensor::Tensor;
using Platform::Tensor::nn::Conv1d;
using Platform::Tensor::nn::HasBias;

namespace {

    // Brings 576 input samples to 640, from which the STFT (kernel 256, stride 128) makes (640 -
    // 256) / 128 + 1 = 4 frames.
    constexpr int reflectionPad = 64;

    // Mirrors the last samples about the final one (without repeating it): [B, n, 1] -> [B, n + 64, 1].
    Tensor reflectRight(const Tensor& x)
    {
        const std::int64_t n = x.dim(1);
        // The lowest index taken below is n - 65, so a signal of 64 samples or fewer cannot be
        // mirrored and is returned unpadded.
        if (reflectionPad <= 0 || reflectionPad >= n)
            return x;
        // For n = 576 the indices run from 574 down to 511: 64 samples, with the final sample 575
        // left out.
        const Tensor mirrored = x.take(Tensor::arange(n - 2, n - 2 - reflectionPad, -1), 1);
        return Platform::Tensor::concatenate({ x, mirrored }, 1);
    }

} // namespace

// The 258 STFT channels are 129 real and 129 imaginary parts, which operator() merges into the 129
// magnitudes the first encoder layer takes.
SileroVADNetwork::SileroVADNetwork()
    : m_stft(std::make_shared<Conv1d>(1, 258, 256, 128, 0, 1, 1, HasBias::no))
    , m_encoder {
        std::make_shared<Conv1d>(129, 128, 3, 1, 1),
        std::make_shared<Conv1d>(128, 64, 3, 2, 1),
        std::make_shared<Conv1d>(64, 64, 3, 2, 1),
        std::make_shared<Conv1d>(64, 128, 3, 1, 1),
    }
    , m_lstm(std::make_shared<MLXCommon::LSTMLayer>(128, stateSize))
    , m_decoder(std::make_shared<Conv1d>(128, 1, 1))
{
    // These names prefix the parameter keys. Renaming one makes SileroVADModel::load() reject
    // existing weight files, because it refuses keys the network does not have.
    registerModule("stft", m_stft);
    registerModules("encoder", m_encoder);
    registerModule("lstm", m_lstm);
    registerModule("decoder", m_decoder);
}

void SileroVADNetwork::setStft(std::shared_ptr<Conv1d> stft)
{
    TAVRIN_INVARIANT(stft != nullptr, "SileroVADNetwork::setStft: no layer");
    m_stft = std::move(stft);
    // The registry has to hold the same layer as the member; otherwise a later update() would fill
    // the old layer while the forward pass runs the new one.
    replaceModule("stft", m_stft);
}

void SileroVADNetwork::setLstm(std::shared_ptr<MLXCommon::LSTMLayer> lstm)
{
    // lstm() and lstmStep() dereference the pointer without a check, so null is stopped here.
    TAVRIN_INVARIANT(lstm != nullptr, "SileroVADNetwork::setLstm: no layer");
    m_lstm = std::move(lstm);
    replaceModule("lstm", m_lstm);
}

// The replacement needs a single output channel, since operator() squeezes that axis away.
void SileroVADNetwork::setDecoder(std::shared_ptr<Conv1d> decoder)
{
    TAVRIN_INVARIANT(decoder != nullptr, "SileroVADNetwork::setDecoder: no layer");
    m_decoder = std::move(decoder);
    replaceModule("decoder", m_decoder);
}

std::tuple<Tensor, Tensor, Tensor> SileroVADNetwork::operator()(
    const Tensor& x, const std::optional<Tensor>& h, const std::optional<Tensor>& c) const
{
    TAVRIN_INVARIANT(x.ndim() == 2, "SileroVADNetwork: input must be [batch, samples]");
    // Convolutions take channels last, so [B, 576] becomes [B, 576, 1] before padding.
    Tensor signal = reflectRight(x.expandDims(-1));

    const Tensor spectrum = (*m_stft)(signal);
    // For a spectrum of [B, 4, 258] this is 129: the first half of the channels is the real part,
    // the second half the imaginary part.
    const std::int64_t bins = spectrum.dim(-1) / 2;
    const Tensor re = spectrum.slice(-1, 0, bins);
    const Tensor im = spectrum.slice(-1, bins, spectrum.dim(-1));
    Tensor features = Platform::Tensor::sqrt(re * re + im * im);

    // The two stride-2 layers shrink the time axis from 4 frames to 2 and then 1, so a 576-sample
    // input reaches the LSTM as one step, [B, 1, 128].
    for (const auto& convolution : m_encoder)
        features = Platform::Tensor::relu((*convolution)(features));

    auto [newH, newC] = lstmStep(features, h, c);
    // ReLU applies only to the decoder's copy, [B, 1, 128]; the returned newH stays as the LSTM
    // produced it, negative values included.
    Tensor y = Platform::Tensor::relu(newH.squeeze(0).expandDims(1));
    y = Platform::Tensor::sigmoid((*m_decoder)(y));
    // Goes from [B, 1, 1] to [B]. The last axis is dropped first so that axis 1 keeps its number.
    y = y.squeeze(2).squeeze(1);
    return { std::move(y), std::move(newH), std::move(newC) };
}

std::pair<Tensor, Tensor> SileroVADNetwork::lstmStep(
    const Tensor& x, const std::optional<Tensor>& h, const std::optional<Tensor>& c) const
{
    TAVRIN_INVARIANT(x.ndim() == 3, "SileroVADNetwork::lstmStep: input must be [batch, steps, features]");
    // Projects all time steps at once and already adds the bias, which is why the recurrent term
    // in the loop is computed without one.
    const Tensor projected = Platform::Tensor::linear(x, m_lstm->wx(), m_lstm->bias());
    std::optional<Tensor> hidden;
    std::optional<Tensor> cell;
    if (h)
        hidden = h->squeeze(0);
    if (c)
        cell = c->squeeze(0);
    for (std::int64_t t = 0; t < x.dim(1); ++t) {
        Tensor gates = projected.slice(1, t, t + 1).squeeze(1);
        // Skipping the term equals a zero hidden state, whose product with wh would add nothing.
        if (hidden)
            gates = gates + Platform::Tensor::linear(*hidden, m_lstm->wh());
        auto [nextH, nextC] = MLXCommon::lstmCellUpdate(gates, cell);
        hidden = std::move(nextH);
        cell = std::move(nextC);
    }
    // Fails when x has no time step and a starting state is absent; with both given, zero steps
    // return them unchanged.
    TAVRIN_INVARIANT(hidden && cell, "SileroVADNetwork::lstmStep: no time step");
    return { hidden->expandDims(0), cell->expandDims(0) };
}

} // namespace SpeechVAD
