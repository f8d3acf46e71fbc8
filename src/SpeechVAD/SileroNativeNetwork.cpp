// SileroNativeNetwork.cpp - the Silero network as a direct CPU kernel under the compiled-model contract.
//
// One step is a handful of matrix-vector products with at most four rows. A general matrix product
// would re-pack the weights on every call, so the kernel keeps every weight matrix transposed once at
// load ([input][output]) and runs blocks of outputs, held in vector registers, past the whole input
// (AVX with fused multiply-add where the CPU has it, chosen at run time). Same arithmetic as
// SileroVADNetwork, in float32.
#include "SpeechVAD/SileroNativeNetwork.h"

#include "Platform/Dsp/RealFFT.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/SileroVADNetwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <optional>

// Sanitizer builds skip the clones: their ifunc resolvers run before the sanitizer runtime is ready.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SILERO_KERNEL __attribute__((target_clones("fma", "default")))
#else
#define SILERO_KERNEL
#endif

namespace SpeechVAD {

using Platform::ModelRuntime::MLFeatureDescription;
using Platform::ModelRuntime::MLModelDescription;
using Platform::ModelRuntime::MLModelError;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::Tensor;

namespace {

constexpr int kInput = SileroVADNetwork::kInputSize;
constexpr int kState = SileroVADNetwork::kStateSize;
constexpr int kPadded = kInput + 64;
constexpr int kWindow = 256;
constexpr int kHop = 128;
constexpr int kFrames = (kPadded - kWindow) / kHop + 1;
constexpr int kFilters = 258;
constexpr int kBins = kFilters / 2;
constexpr int kGates = 4 * kState;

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
    const std::vector<float> values = weight.astype(Platform::Tensor::DType::F32).toFloats();
    const std::int64_t out = weight.dim(0);
    const std::int64_t inner = weight.size() / out;
    std::vector<float> result(values.size());
    for (std::int64_t o = 0; o < out; ++o) {
        for (std::int64_t k = 0; k < inner; ++k)
            result[static_cast<std::size_t>(k * out + o)] = values[static_cast<std::size_t>(o * inner + k)];
    }
    return result;
}

std::vector<float> floatsOf(const Tensor& tensor) { return tensor.astype(Platform::Tensor::DType::F32).toFloats(); }

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// The window w when filter b (of the transposed filters [kWindow][kFilters]) is w(t) cos(2 pi b t / N)
// and filter kBins + b is -w(t) sin(2 pi b t / N), each within float rounding; nothing otherwise.
std::optional<std::array<float, kWindow>> fourierWindow(const std::vector<float>& filters)
{
    std::array<float, kWindow> window;
    for (int t = 0; t < kWindow; ++t)
        window[t] = filters[static_cast<std::size_t>(t * kFilters)];
    for (int t = 0; t < kWindow; ++t) {
        for (int b = 0; b < kBins; ++b) {
            const double angle = 2 * std::numbers::pi * b * t / kWindow;
            const double real = window[t] * std::cos(angle);
            const double imaginary = -window[t] * std::sin(angle);
            if (std::abs(filters[static_cast<std::size_t>(t * kFilters + b)] - real) > 1e-6
                || std::abs(filters[static_cast<std::size_t>(t * kFilters + kBins + b)] - imaginary) > 1e-6)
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
    std::array<float, kWindow> window {};
    std::array<Convolution, 4> encoder;
    std::vector<float> recurrent; // Wx then Wh, transposed: [256][512]
    std::vector<float> lstmBias;
    std::vector<float> decoder; // [128]
    float decoderBias = 0;
};

namespace {

using Weights = SileroNativeNetwork::Weights;

// Eight floats; AVX registers in the FMA clones of the kernels, pairs of SSE registers otherwise.
typedef float Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// By reference: a vector return value would differ between the clones' calling conventions.
__attribute__((always_inline)) inline void loadLanes(Lanes& lanes, const float* values) { std::memcpy(&lanes, values, sizeof lanes); }

// out[0, n) = start[0, n) + x[0, k) · matrix [k][n]. Blocks of 64 outputs stay in eight registers while
// the whole input runs past them, so each weight is loaded once and no partial sum goes back to memory.
// Inlined into each clone of the kernels, so it is compiled for that clone's instruction set.
__attribute__((always_inline)) inline void multiply(const float* x, int k, const float* matrix, int n,
    const float* start, float* out)
{
    int o = 0;
    for (; o + 8 * kLanes <= n; o += 8 * kLanes) {
        Lanes s0, s1, s2, s3, s4, s5, s6, s7;
        loadLanes(s0, start + o);
        loadLanes(s1, start + o + kLanes);
        loadLanes(s2, start + o + 2 * kLanes);
        loadLanes(s3, start + o + 3 * kLanes);
        loadLanes(s4, start + o + 4 * kLanes);
        loadLanes(s5, start + o + 5 * kLanes);
        loadLanes(s6, start + o + 6 * kLanes);
        loadLanes(s7, start + o + 7 * kLanes);
        for (int i = 0; i < k; ++i) {
            const float* row = matrix + static_cast<std::ptrdiff_t>(i) * n + o;
            const Lanes value = Lanes {} + x[i];
            Lanes w0, w1, w2, w3, w4, w5, w6, w7;
            loadLanes(w0, row);
            loadLanes(w1, row + kLanes);
            loadLanes(w2, row + 2 * kLanes);
            loadLanes(w3, row + 3 * kLanes);
            loadLanes(w4, row + 4 * kLanes);
            loadLanes(w5, row + 5 * kLanes);
            loadLanes(w6, row + 6 * kLanes);
            loadLanes(w7, row + 7 * kLanes);
            s0 += value * w0;
            s1 += value * w1;
            s2 += value * w2;
            s3 += value * w3;
            s4 += value * w4;
            s5 += value * w5;
            s6 += value * w6;
            s7 += value * w7;
        }
        std::memcpy(out + o, &s0, sizeof s0);
        std::memcpy(out + o + kLanes, &s1, sizeof s1);
        std::memcpy(out + o + 2 * kLanes, &s2, sizeof s2);
        std::memcpy(out + o + 3 * kLanes, &s3, sizeof s3);
        std::memcpy(out + o + 4 * kLanes, &s4, sizeof s4);
        std::memcpy(out + o + 5 * kLanes, &s5, sizeof s5);
        std::memcpy(out + o + 6 * kLanes, &s6, sizeof s6);
        std::memcpy(out + o + 7 * kLanes, &s7, sizeof s7);
    }
    for (; o + kLanes <= n; o += kLanes) {
        Lanes sum;
        loadLanes(sum, start + o);
        for (int i = 0; i < k; ++i) {
            Lanes weights;
            loadLanes(weights, matrix + static_cast<std::ptrdiff_t>(i) * n + o);
            sum += (Lanes {} + x[i]) * weights;
        }
        std::memcpy(out + o, &sum, sizeof sum);
    }
    for (; o < n; ++o) {
        float sum = start[o];
        for (int i = 0; i < k; ++i)
            sum += x[i] * matrix[static_cast<std::ptrdiff_t>(i) * n + o];
        out[o] = sum;
    }
}

// The same product for `Rows` inputs at once (row r at x + r * xStride, its output at out + r * outStride):
// each weight is loaded once for all rows, which is what bounds the frames of the spectrum and the first
// convolutions. Blocks of 16 outputs per row keep 2 * Rows partial sums in registers.
template<int Rows>
__attribute__((always_inline)) inline void multiplyRows(const float* x, int xStride, int k, const float* matrix, int n,
    const float* start, float* out, int outStride)
{
    int o = 0;
    for (; o + 2 * kLanes <= n; o += 2 * kLanes) {
        Lanes low[Rows], high[Rows];
        for (int r = 0; r < Rows; ++r) {
            loadLanes(low[r], start + o);
            loadLanes(high[r], start + o + kLanes);
        }
        for (int i = 0; i < k; ++i) {
            const float* row = matrix + static_cast<std::ptrdiff_t>(i) * n + o;
            Lanes w0, w1;
            loadLanes(w0, row);
            loadLanes(w1, row + kLanes);
            for (int r = 0; r < Rows; ++r) {
                const Lanes value = Lanes {} + x[r * xStride + i];
                low[r] += value * w0;
                high[r] += value * w1;
            }
        }
        for (int r = 0; r < Rows; ++r) {
            std::memcpy(out + r * outStride + o, &low[r], sizeof low[r]);
            std::memcpy(out + r * outStride + o + kLanes, &high[r], sizeof high[r]);
        }
    }
    for (int r = 0; r < Rows; ++r) {
        for (int tail = o; tail < n; ++tail) {
            float sum = start[tail];
            for (int i = 0; i < k; ++i)
                sum += x[r * xStride + i] * matrix[static_cast<std::ptrdiff_t>(i) * n + tail];
            out[r * outStride + tail] = sum;
        }
    }
}

// The same through the window and a real FFT.
void fourierSpectrum(const Weights& weights, const float* signal, float* magnitudes)
{
    std::array<float, kWindow> windowed;
    std::array<std::complex<float>, kBins> bins;
    for (int f = 0; f < kFrames; ++f) {
        for (int t = 0; t < kWindow; ++t)
            windowed[t] = weights.window[t] * signal[f * kHop + t];
        weights.fft->forward(windowed, bins);
        for (int b = 0; b < kBins; ++b)
            magnitudes[f * kBins + b] = std::sqrt(bins[b].real() * bins[b].real() + bins[b].imag() * bins[b].imag());
    }
}

// Reflection-padded signal -> magnitudes [4][129].
SILERO_KERNEL void spectrum(const Weights& weights, const float* signal, float* magnitudes)
{
    static constexpr std::array<float, kFilters> zeros {};
    std::array<float, kFrames * kFilters> filtered;
    static_assert(kFrames == 4);
    multiplyRows<kFrames>(signal, kHop, kWindow, weights.stft.data(), kFilters, zeros.data(), filtered.data(), kFilters);
    for (int f = 0; f < kFrames; ++f) {
        const float* frame = filtered.data() + f * kFilters;
        for (int b = 0; b < kBins; ++b)
            magnitudes[f * kBins + b] = std::sqrt(frame[b] * frame[b] + frame[kBins + b] * frame[kBins + b]);
    }
}

// Kernel 3, padding 1, then ReLU: input [length][inputs] -> output [outLength][outputs]. The three taps
// of an output read three consecutive input rows, one span of the zero-padded input.
SILERO_KERNEL void convolve(const Weights::Convolution& layer, const float* input, int length, float* output, int outLength)
{
    std::array<float, (4 + 2) * 129> padded {};
    std::copy(input, input + length * layer.inputs, padded.begin() + layer.inputs);
    const int step = layer.stride * layer.inputs;
    const int k = 3 * layer.inputs;
    const float* kernel = layer.kernel.data();
    switch (outLength) {
    case 4:
        multiplyRows<4>(padded.data(), step, k, kernel, layer.outputs, layer.bias.data(), output, layer.outputs);
        break;
    case 2:
        multiplyRows<2>(padded.data(), step, k, kernel, layer.outputs, layer.bias.data(), output, layer.outputs);
        break;
    default:
        for (int t = 0; t < outLength; ++t)
            multiply(padded.data() + t * step, k, kernel, layer.outputs, layer.bias.data(), output + t * layer.outputs);
        break;
    }
    for (int i = 0; i < outLength * layer.outputs; ++i)
        output[i] = std::max(output[i], 0.0f);
}

// Gate pre-activations of one LSTM step from the input followed by the previous hidden state.
SILERO_KERNEL void gates(const Weights& weights, const float* inputAndHidden, float* result)
{
    multiply(inputAndHidden, 2 * kState, weights.recurrent.data(), kGates, weights.lstmBias.data(), result);
}

} // namespace

MLModelDescription SileroNativeNetwork::contract()
{
    constexpr auto f16 = MLMultiArrayDataType::Float16;
    MLModelDescription description;
    description.inputs = {
        { "audio", { 1, 1, kInput }, f16 },
        { "h", { 1, 1, kState }, f16 },
        { "c", { 1, 1, kState }, f16 },
    };
    description.outputs = {
        { "probability", { 1 }, f16 },
        { "h_out", { 1, 1, kState }, f16 },
        { "c_out", { 1, 1, kState }, f16 },
    };
    return description;
}

SileroNativeNetwork::SileroNativeNetwork(const Platform::ModelRuntime::NativeNetworkContext& context)
{
    const MLModelDescription expected = contract();
    if (!sameFeatures(context.description.inputs, expected.inputs)
        || !sameFeatures(context.description.outputs, expected.outputs))
        throw MLModelError(MLModelError::Kind::InvalidModel,
            "the features do not match architecture '" + std::string(kSileroArchitecture) + "'");
    if (context.weightFiles.size() != 1)
        throw MLModelError(MLModelError::Kind::InvalidModel,
            "architecture '" + std::string(kSileroArchitecture) + "' takes exactly one weight file");

    // The layer library checks the names and shapes: a compiled model is complete.
    Platform::Tensor::SafetensorsFile file = Platform::Tensor::Safetensors::load(context.weightFiles.front());
    SileroVADNetwork network;
    network.update(Platform::Tensor::nn::ParameterMap(file.tensors.begin(), file.tensors.end()),
        Platform::Tensor::nn::Verify::all);

    m_weights = std::make_unique<Weights>();
    m_weights->stft = transposed(network.stft().weight());
    if (std::optional<std::array<float, kWindow>> window = fourierWindow(m_weights->stft)) {
        m_weights->window = *window;
        m_weights->fft.emplace(kWindow);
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
    std::array<float, kPadded> signal;
    std::copy(audio.begin(), audio.end(), signal.begin());
    for (int i = 0; i < kPadded - kInput; ++i)
        signal[kInput + i] = signal[kInput - 2 - i];

    std::array<float, kFrames * kBins> magnitudes;
    if (weights.fft)
        fourierSpectrum(weights, signal.data(), magnitudes.data());
    else
        spectrum(weights, signal.data(), magnitudes.data());

    // Lengths 4, 4, 2, 1, 1.
    std::array<float, kFrames * 128> first;
    std::array<float, 2 * 64> second;
    std::array<float, 64> third;
    // The encoder's output followed by the previous hidden state: the recurrent layer's input.
    std::array<float, 2 * kState> encodedAndHidden;
    convolve(weights.encoder[0], magnitudes.data(), kFrames, first.data(), kFrames);
    convolve(weights.encoder[1], first.data(), kFrames, second.data(), 2);
    convolve(weights.encoder[2], second.data(), 2, third.data(), 1);
    convolve(weights.encoder[3], third.data(), 1, encodedAndHidden.data(), 1);
    std::copy(hIn.begin(), hIn.end(), encodedAndHidden.begin() + kState);

    std::array<float, kGates> g;
    gates(weights, encodedAndHidden.data(), g.data());

    MLMultiArray hOut({ 1, 1, kState }, MLMultiArrayDataType::Float32);
    MLMultiArray cOut({ 1, 1, kState }, MLMultiArrayDataType::Float32);
    const std::span<float> newH = hOut.float32Values();
    const std::span<float> newC = cOut.float32Values();
    float logit = weights.decoderBias;
    for (int k = 0; k < kState; ++k) {
        const float input = sigmoid(g[k]);
        const float forget = sigmoid(g[kState + k]);
        const float candidate = std::tanh(g[2 * kState + k]);
        const float output = sigmoid(g[3 * kState + k]);
        newC[k] = forget * cIn[k] + input * candidate;
        newH[k] = output * std::tanh(newC[k]);
        logit += std::max(newH[k], 0.0f) * weights.decoder[k];
    }
    MLMultiArray probability({ 1 }, MLMultiArrayDataType::Float32);
    probability.float32Values()[0] = sigmoid(logit);

    Outputs outputs;
    outputs.emplace("probability", std::move(probability));
    outputs.emplace("h_out", std::move(hOut));
    outputs.emplace("c_out", std::move(cOut));
    return outputs;
}

void registerSileroArchitecture()
{
    Platform::ModelRuntime::registerArchitecture(std::string(kSileroArchitecture),
        [](const Platform::ModelRuntime::NativeNetworkContext& context) {
            return std::make_unique<SileroNativeNetwork>(context);
        });
}

} // namespace SpeechVAD
