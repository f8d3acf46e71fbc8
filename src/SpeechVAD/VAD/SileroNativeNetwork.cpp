// SileroNativeNetwork.cpp - the Silero network as a direct CPU kernel under the compiled-model contract.
//
// One step is a handful of matrix-vector products with at most four rows. A general matrix product
// would re-pack the weights on every call, so the kernel keeps every weight matrix transposed once at
// load ([input][output]) and runs blocks of outputs, held in vector registers, past the whole input
// (AVX with fused multiply-add where the CPU has it, chosen at run time). Same arithmetic as
// SileroVADNetwork, in float32.
#include "SpeechVAD/VAD/SileroNativeNetwork.h"

#include "Platform/Dsp/RealFFT.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/MatrixVector.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/SileroVADNetwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <optional>

namespace SpeechVAD {

using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelDescription;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::rowsTimesMatrix;
using Platform::Tensor::Tensor;
using Platform::Tensor::vectorTimesMatrix;

namespace {

    constexpr int inputLength = SileroVADNetwork::inputSize;
    constexpr int stateLength = SileroVADNetwork::stateSize;
    constexpr int paddedInputLength = inputLength + 64;
    constexpr int stftWindowLength = 256;
    constexpr int hop = 128;
    constexpr int stftFrames = (paddedInputLength - stftWindowLength) / hop + 1;
    constexpr int filterCount = 258;
    constexpr int stftBins = filterCount / 2;
    constexpr int gateCount = 4 * stateLength;

    bool sameFeatures(const std::vector<MLFeatureDescription>& a, const std::vector<MLFeatureDescription>& b)
    {
        if (a.size() != b.size())
            return false;
        return std::all_of(a.begin(), a.end(), [&](const MLFeatureDescription& feature) {
            return std::any_of(b.begin(), b.end(), [&](const MLFeatureDescription& other) {
                return other.name == feature.name && other.shape == feature.shape && other.dataType == feature.dataType;
            });
        });
    }

    // [out, kernel, in] (or [out, in]) -> [kernel, in, out].
    std::vector<float> transposed(const Tensor& weight)
    {
        const std::vector<float> values = weight.astype(Platform::Tensor::DType::f32).toFloats();
        const std::int64_t out = weight.dim(0);
        const std::int64_t inner = weight.size() / out;
        std::vector<float> result(values.size());
        for (std::int64_t o = 0; o < out; ++o) {
            for (std::int64_t k = 0; k < inner; ++k)
                result[static_cast<std::size_t>(k * out + o)] = values[static_cast<std::size_t>(o * inner + k)];
        }
        return result;
    }

    std::vector<float> floatsOf(const Tensor& tensor) { return tensor.astype(Platform::Tensor::DType::f32).toFloats(); }

    float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

    // The window w when filter b (of the transposed filters [stftWindowLength][filterCount]) is w(t) cos(2 pi b t / N)
    // and filter stftBins + b is -w(t) sin(2 pi b t / N), each within float rounding; nothing otherwise.
    std::optional<std::array<float, stftWindowLength>> fourierWindow(const std::vector<float>& filters)
    {
        std::array<float, stftWindowLength> window;
        for (int t = 0; t < stftWindowLength; ++t)
            window[t] = filters[static_cast<std::size_t>(t * filterCount)];
        for (int t = 0; t < stftWindowLength; ++t) {
            for (int b = 0; b < stftBins; ++b) {
                const double angle = 2 * std::numbers::pi * b * t / stftWindowLength;
                const double real = window[t] * std::cos(angle);
                const double imaginary = -window[t] * std::sin(angle);
                if (std::abs(filters[static_cast<std::size_t>(t * filterCount + b)] - real) > 1e-6
                    || std::abs(filters[static_cast<std::size_t>(t * filterCount + stftBins + b)] - imaginary) > 1e-6)
                    return std::nullopt;
            }
        }
        return window;
    }

} // namespace

struct SileroNativeNetwork::Weights {
    struct Convolution {
        int inputs;
        int outputs;
        int stride;
        std::vector<float> kernel; // [3][inputs][outputs]
        std::vector<float> bias;
    };

    std::vector<float> stft; // [256][258]
    // When the filters are a windowed discrete Fourier basis (as trained), the spectrum is that
    // window and a real FFT, which costs a small fraction of the product with the filters.
    std::optional<Platform::Dsp::RealFFT> fft;
    std::array<float, stftWindowLength> window {};
    std::array<Convolution, 4> encoder;
    std::vector<float> recurrent; // Wx then Wh, transposed: [256][512]
    std::vector<float> lstmBias;
    std::vector<float> decoder; // [128]
    float decoderBias = 0;
};

namespace {

    using Weights = SileroNativeNetwork::Weights;

    // The same through the window and a real FFT.
    void fourierSpectrum(const Weights& weights, const float* signal, float* magnitudes)
    {
        std::array<float, stftWindowLength> windowed;
        std::array<std::complex<float>, stftBins> bins;
        for (int f = 0; f < stftFrames; ++f) {
            for (int t = 0; t < stftWindowLength; ++t)
                windowed[t] = weights.window[t] * signal[f * hop + t];
            weights.fft->forward(windowed, bins);
            for (int b = 0; b < stftBins; ++b)
                magnitudes[f * stftBins + b]
                    = std::sqrt(bins[b].real() * bins[b].real() + bins[b].imag() * bins[b].imag());
        }
    }

    // Reflection-padded signal -> magnitudes [4][129].
    TAVRIN_VECTOR_KERNEL void spectrum(const Weights& weights, const float* signal, float* magnitudes)
    {
        static constexpr std::array<float, filterCount> zeros {};
        std::array<float, stftFrames * filterCount> filtered;
        static_assert(stftFrames == 4);
        rowsTimesMatrix<stftFrames>(signal, hop, stftWindowLength, weights.stft.data(), filterCount, zeros.data(),
            filtered.data(), filterCount);
        for (int f = 0; f < stftFrames; ++f) {
            const float* frame = filtered.data() + f * filterCount;
            for (int b = 0; b < stftBins; ++b)
                magnitudes[f * stftBins + b]
                    = std::sqrt(frame[b] * frame[b] + frame[stftBins + b] * frame[stftBins + b]);
        }
    }

    // Kernel 3, padding 1, then ReLU: input [length][inputs] -> output [outLength][outputs]. The three taps
    // of an output read three consecutive input rows, one span of the zero-padded input.
    TAVRIN_VECTOR_KERNEL void convolve(
        const Weights::Convolution& layer, const float* input, int length, float* output, int outLength)
    {
        std::array<float, (4 + 2) * 129> padded {};
        std::copy(input, input + length * layer.inputs, padded.begin() + layer.inputs);
        const int step = layer.stride * layer.inputs;
        const int k = 3 * layer.inputs;
        const float* kernel = layer.kernel.data();
        switch (outLength) {
        case 4:
            rowsTimesMatrix<4>(padded.data(), step, k, kernel, layer.outputs, layer.bias.data(), output, layer.outputs);
            break;
        case 2:
            rowsTimesMatrix<2>(padded.data(), step, k, kernel, layer.outputs, layer.bias.data(), output, layer.outputs);
            break;
        default:
            for (int t = 0; t < outLength; ++t)
                vectorTimesMatrix(
                    padded.data() + t * step, k, kernel, layer.outputs, layer.bias.data(), output + t * layer.outputs);
            break;
        }
        for (int i = 0; i < outLength * layer.outputs; ++i)
            output[i] = std::max(output[i], 0.0f);
    }

    // Gate pre-activations of one LSTM step from the input followed by the previous hidden state.
    TAVRIN_VECTOR_KERNEL void gates(const Weights& weights, const float* inputAndHidden, float* result)
    {
        vectorTimesMatrix(
            inputAndHidden, 2 * stateLength, weights.recurrent.data(), gateCount, weights.lstmBias.data(), result);
    }

} // namespace

MLModelDescription SileroNativeNetwork::contract()
{
    constexpr auto f16 = MLMultiArrayDataType::float16;
    MLModelDescription description;
    description.inputs = {
        { "audio", { 1, 1, inputLength }, f16 },
        { "h", { 1, 1, stateLength }, f16 },
        { "c", { 1, 1, stateLength }, f16 },
    };
    description.outputs = {
        { "probability", { 1 }, f16 },
        { "h_out", { 1, 1, stateLength }, f16 },
        { "c_out", { 1, 1, stateLength }, f16 },
    };
    return description;
}

SileroNativeNetwork::SileroNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
{
    const MLModelDescription expected = contract();
    if (!sameFeatures(context.description.inputs, expected.inputs)
        || !sameFeatures(context.description.outputs, expected.outputs))
        throw MLModelError(MLModelError::Kind::invalidModel,
            "the features do not match architecture '" + std::string(sileroArchitecture) + "'");
    if (context.weightFiles.size() != 1)
        throw MLModelError(MLModelError::Kind::invalidModel,
            "architecture '" + std::string(sileroArchitecture) + "' takes exactly one weight file");

    // The layer library checks the names and shapes: a compiled model is complete.
    Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(context.weightFiles.front());
    SileroVADNetwork network;
    network.update(Platform::Tensor::nn::ParameterMap(file.tensors.begin(), file.tensors.end()),
        Platform::Tensor::nn::Verify::all);

    m_weights = std::make_unique<Weights>();
    m_weights->stft = transposed(network.stft().weight());
    if (std::optional<std::array<float, stftWindowLength>> window = fourierWindow(m_weights->stft)) {
        m_weights->window = *window;
        m_weights->fft.emplace(stftWindowLength);
    }
    constexpr std::array<int, 4> strides { 1, 2, 2, 1 };
    for (std::size_t i = 0; i < m_weights->encoder.size(); ++i) {
        const auto& layer = *network.encoder()[i];
        m_weights->encoder[i] = { static_cast<int>(layer.weight().dim(2)), static_cast<int>(layer.weight().dim(0)),
            strides[i], transposed(layer.weight()), floatsOf(*layer.bias()) };
    }
    m_weights->recurrent = transposed(network.lstm().wx());
    const std::vector<float> wh = transposed(network.lstm().wh());
    m_weights->recurrent.insert(m_weights->recurrent.end(), wh.begin(), wh.end());
    m_weights->lstmBias = floatsOf(network.lstm().bias());
    m_weights->decoder = floatsOf(network.decoder().weight());
    m_weights->decoderBias = network.decoder().bias()->item();
}

SileroNativeNetwork::~SileroNativeNetwork() = default;

SileroNativeNetwork::Outputs SileroNativeNetwork::predict(const Platform::ModelRuntime::MLFeatureProvider& inputs)
{
    const Weights& weights = *m_weights;
    // Widened a whole array at a time: element by element, half-precision conversion is a library call.
    const std::vector<float> audio = inputs.featureValue("audio")->multiArrayValue()->floatValues();
    const std::vector<float> hIn = inputs.featureValue("h")->multiArrayValue()->floatValues();
    const std::vector<float> cIn = inputs.featureValue("c")->multiArrayValue()->floatValues();

    // The signal mirrored about its last sample, without repeating it.
    std::array<float, paddedInputLength> signal;
    std::copy(audio.begin(), audio.end(), signal.begin());
    for (int i = 0; i < paddedInputLength - inputLength; ++i)
        signal[inputLength + i] = signal[inputLength - 2 - i];

    std::array<float, stftFrames * stftBins> magnitudes;
    if (weights.fft)
        fourierSpectrum(weights, signal.data(), magnitudes.data());
    else
        spectrum(weights, signal.data(), magnitudes.data());

    // Lengths 4, 4, 2, 1, 1.
    std::array<float, stftFrames * 128> first;
    std::array<float, 2 * 64> second;
    std::array<float, 64> third;
    // The encoder's output followed by the previous hidden state: the recurrent layer's input.
    std::array<float, 2 * stateLength> encodedAndHidden;
    convolve(weights.encoder[0], magnitudes.data(), stftFrames, first.data(), stftFrames);
    convolve(weights.encoder[1], first.data(), stftFrames, second.data(), 2);
    convolve(weights.encoder[2], second.data(), 2, third.data(), 1);
    convolve(weights.encoder[3], third.data(), 1, encodedAndHidden.data(), 1);
    std::copy(hIn.begin(), hIn.end(), encodedAndHidden.begin() + stateLength);

    std::array<float, gateCount> g;
    gates(weights, encodedAndHidden.data(), g.data());

    MLMultiArray hOut({ 1, 1, stateLength }, MLMultiArrayDataType::float32);
    MLMultiArray cOut({ 1, 1, stateLength }, MLMultiArrayDataType::float32);
    const std::span<float> newH = hOut.float32Values();
    const std::span<float> newC = cOut.float32Values();
    float logit = weights.decoderBias;
    for (int k = 0; k < stateLength; ++k) {
        const float input = sigmoid(g[k]);
        const float forget = sigmoid(g[stateLength + k]);
        const float candidate = std::tanh(g[2 * stateLength + k]);
        const float output = sigmoid(g[3 * stateLength + k]);
        newC[k] = forget * cIn[k] + input * candidate;
        newH[k] = output * std::tanh(newC[k]);
        logit += std::max(newH[k], 0.0f) * weights.decoder[k];
    }
    MLMultiArray probability({ 1 }, MLMultiArrayDataType::float32);
    probability.float32Values()[0] = sigmoid(logit);

    Outputs outputs;
    outputs.emplace("probability", std::move(probability));
    outputs.emplace("h_out", std::move(hOut));
    outputs.emplace("c_out", std::move(cOut));
    return outputs;
}

void registerSileroArchitecture()
{
    Platform::ModelRuntime::registerArchitecture(
        std::string(sileroArchitecture), [](const Platform::ModelRuntime::NativeNetworkContext& context) {
            return std::make_unique<SileroNativeNetwork>(context);
        });
}

} // namespace SpeechVAD
