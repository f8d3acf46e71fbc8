// FireRedVADNetwork.cpp - every layer is one product over all frames (sgemm); the memory filters run
// tap by tap over whole frames, so the inner loop walks the channels and vectorises.
#include "SpeechVAD/VAD/FireRedVADNetwork.h"

#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace SpeechVAD {

using Platform::Tensor::Shape;
using Platform::Tensor::Tensor;

namespace {

    struct Bound {
        const char* letter;
        int FireRedVADDimensions::*member;
        int lowest;
        int highest;
    };

    constexpr Bound bounds[] = {
        { "H", &FireRedVADDimensions::H, 1, 4096 },
        { "P", &FireRedVADDimensions::P, 1, 4096 },
        { "R", &FireRedVADDimensions::R, 1, 64 },
        { "M", &FireRedVADDimensions::M, 1, 16 },
        { "N1", &FireRedVADDimensions::N1, 1, 256 },
        { "N2", &FireRedVADDimensions::N2, 0, 256 },
        { "S1", &FireRedVADDimensions::S1, 1, 64 },
        { "S2", &FireRedVADDimensions::S2, 1, 64 },
    };

    // The memory filters of one FSMN ("<prefix>lookback_filter.weight", ...).
    void memoryParameters(const FireRedVADDimensions& d, const std::string& prefix,
        std::vector<std::pair<std::string, Shape>>& parameters)
    {
        parameters.emplace_back(prefix + "lookback_filter.weight", Shape { d.P, 1, d.N1 });
        if (d.N2 > 0)
            parameters.emplace_back(prefix + "lookahead_filter.weight", Shape { d.P, 1, d.N2 });
    }

    std::string denseName(int layer) { return "dfsmn.dnns." + std::to_string(3 * layer); }

    class Weights {
    public:
        explicit Weights(std::map<std::string, Tensor> tensors)
            : m_tensors(std::move(tensors))
        {
        }

        std::vector<float> take(const std::string& name)
        {
            auto it = m_tensors.find(name);
            if (it == m_tensors.end())
                throw std::invalid_argument("the weights lack '" + name + "'");
            std::vector<float> values = it->second.toFloats();
            m_tensors.erase(it);
            return values;
        }

        // [P, 1, N] as [N][P].
        std::vector<float> takeFilter(const std::string& name, int channels, int taps)
        {
            const std::vector<float> values = take(name);
            std::vector<float> tapMajor(values.size());
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < taps; ++k)
                    tapMajor[std::size_t(k) * std::size_t(channels) + std::size_t(c)]
                        = values[std::size_t(c) * std::size_t(taps) + std::size_t(k)];
            return tapMajor;
        }

    private:
        std::map<std::string, Tensor> m_tensors;
    };

} // namespace

std::map<std::string, std::string> FireRedVADDimensions::toMetadata() const
{
    std::map<std::string, std::string> metadata;
    for (const Bound& bound : bounds)
        metadata[bound.letter] = std::to_string(this->*bound.member);
    return metadata;
}

FireRedVADDimensions FireRedVADDimensions::fromMetadata(const std::map<std::string, std::string>& metadata)
{
    FireRedVADDimensions dimensions;
    for (const Bound& bound : bounds) {
        auto it = metadata.find(bound.letter);
        if (it == metadata.end())
            throw std::invalid_argument(std::string("the size ") + bound.letter + " is missing");
        int value = 0;
        const std::string& text = it->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < bound.lowest || value > bound.highest)
            throw std::invalid_argument(std::string("the size ") + bound.letter + " is '" + text
                + "', not a number from " + std::to_string(bound.lowest) + " to " + std::to_string(bound.highest));
        dimensions.*bound.member = value;
    }
    return dimensions;
}

std::vector<std::pair<std::string, Shape>> FireRedVADDimensions::parameters() const
{
    std::vector<std::pair<std::string, Shape>> parameters {
        { "dfsmn.fc1.0.weight", { H, featureSize } },
        { "dfsmn.fc1.0.bias", { H } },
        { "dfsmn.fc2.0.weight", { P, H } },
        { "dfsmn.fc2.0.bias", { P } },
    };
    memoryParameters(*this, "dfsmn.fsmn1.", parameters);
    for (int block = 0; block + 1 < R; ++block) {
        const std::string prefix = "dfsmn.fsmns." + std::to_string(block) + ".";
        parameters.emplace_back(prefix + "fc1.0.weight", Shape { H, P });
        parameters.emplace_back(prefix + "fc1.0.bias", Shape { H });
        parameters.emplace_back(prefix + "fc2.weight", Shape { P, H });
        memoryParameters(*this, prefix + "fsmn.", parameters);
    }
    for (int layer = 0; layer < M; ++layer) {
        parameters.emplace_back(denseName(layer) + ".weight", Shape { H, layer == 0 ? P : H });
        parameters.emplace_back(denseName(layer) + ".bias", Shape { H });
    }
    parameters.emplace_back("out.weight", Shape { 1, H });
    parameters.emplace_back("out.bias", Shape { 1 });
    return parameters;
}

FireRedVADNetwork::FireRedVADNetwork(const FireRedVADDimensions& dimensions, std::map<std::string, Tensor> tensors)
    : m_dimensions(dimensions)
{
    const FireRedVADDimensions& d = m_dimensions;
    for (const auto& [name, shape] : d.parameters()) {
        auto it = tensors.find(name);
        if (it == tensors.end())
            throw std::invalid_argument("the weights lack '" + name + "'");
        if (it->second.shape() != shape)
            throw std::invalid_argument("the weight '" + name + "' has another shape than the sizes give");
        it->second = it->second.astype(Platform::Tensor::DType::f32);
        const std::vector<float> values = it->second.toFloats();
        if (!std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); }))
            throw std::invalid_argument("the weight '" + name + "' holds a value that is not finite");
    }
    if (tensors.size() != d.parameters().size()) {
        const auto expected = d.parameters();
        for (const auto& [name, tensor] : tensors) {
            if (std::none_of(expected.begin(), expected.end(), [&](const auto& entry) { return entry.first == name; }))
                throw std::invalid_argument("the weights hold '" + name + "', which the network does not take");
        }
    }

    Weights weights(std::move(tensors));
    auto dense = [&weights](const std::string& stem, int in, int out, bool bias) {
        Dense layer { weights.take(stem + ".weight"), {}, in, out };
        if (bias)
            layer.bias = weights.take(stem + ".bias");
        return layer;
    };
    auto memory = [&](const std::string& prefix) {
        Memory filters;
        filters.lookback = weights.takeFilter(prefix + "lookback_filter.weight", d.P, d.N1);
        if (d.N2 > 0)
            filters.lookahead = weights.takeFilter(prefix + "lookahead_filter.weight", d.P, d.N2);
        return filters;
    };
    m_input = dense("dfsmn.fc1.0", FireRedVADDimensions::featureSize, d.H, true);
    m_projection = dense("dfsmn.fc2.0", d.H, d.P, true);
    m_firstMemory = memory("dfsmn.fsmn1.");
    for (int block = 0; block + 1 < d.R; ++block) {
        const std::string prefix = "dfsmn.fsmns." + std::to_string(block) + ".";
        m_blocks.push_back({ dense(prefix + "fc1.0", d.P, d.H, true), dense(prefix + "fc2", d.H, d.P, false),
            memory(prefix + "fsmn.") });
    }
    for (int layer = 0; layer < d.M; ++layer)
        m_dense.push_back(dense(denseName(layer), layer == 0 ? d.P : d.H, d.H, true));
    m_output = dense("out", d.H, 1, true);
}

void FireRedVADNetwork::dense(const Dense& layer, const float* in, float* out, std::int64_t frames, bool relu) const
{
    const auto width = static_cast<std::size_t>(layer.out);
    if (layer.bias.empty()) {
        Platform::Tensor::Detail::gemm(frames, layer.out, layer.in, 1.0f, in, layer.in, layer.weight.data(), layer.in,
            Platform::Tensor::Detail::TransposeB::yes, 0.0f, out, layer.out);
    } else {
        for (std::int64_t t = 0; t < frames; ++t)
            std::copy(layer.bias.begin(), layer.bias.end(), out + std::size_t(t) * width);
        Platform::Tensor::Detail::gemm(frames, layer.out, layer.in, 1.0f, in, layer.in, layer.weight.data(), layer.in,
            Platform::Tensor::Detail::TransposeB::yes, 1.0f, out, layer.out);
    }
    if (relu) {
        float* end = out + std::size_t(frames) * width;
        for (float* value = out; value != end; ++value)
            *value = std::max(*value, 0.0f);
    }
}

void FireRedVADNetwork::addMemory(const Memory& memory, const float* z, float* out, std::int64_t frames) const
{
    const FireRedVADDimensions& d = m_dimensions;
    const auto channels = static_cast<std::size_t>(d.P);
    // Frame by frame, all taps into one output row while it sits in the first-level cache (the filters and
    // the few dozen source rows stay there too). Frames outside the recording are zero: a tap adds only
    // where its source frame exists.
    auto tap = [channels](const float* __restrict weight, const float* __restrict source, float* __restrict target) {
        for (std::size_t c = 0; c < channels; ++c)
            target[c] += weight[c] * source[c];
    };
    for (std::int64_t t = 0; t < frames; ++t) {
        float* target = out + std::size_t(t) * channels;
        for (int k = 0; k < d.N1; ++k) {
            const std::int64_t source = t - std::int64_t(d.N1 - 1 - k) * d.S1;
            if (source >= 0)
                tap(memory.lookback.data() + std::size_t(k) * channels, z + std::size_t(source) * channels, target);
        }
        for (int k = 0; k < d.N2; ++k) {
            const std::int64_t source = t + std::int64_t(k + 1) * d.S2;
            if (source >= frames)
                break;
            tap(memory.lookahead.data() + std::size_t(k) * channels, z + std::size_t(source) * channels, target);
        }
    }
}

std::vector<float> FireRedVADNetwork::operator()(std::span<const float> features, std::int64_t frames) const
{
    const FireRedVADDimensions& d = m_dimensions;
    if (frames <= 0)
        return {};
    if (features.size() < std::size_t(frames) * FireRedVADDimensions::featureSize)
        throw std::invalid_argument("fewer features than frames");
    const auto rows = static_cast<std::size_t>(frames);
    const std::size_t wide = rows * std::size_t(d.H), narrow = rows * std::size_t(d.P);
    // One uninitialised workspace: every layer writes its whole output before it is read, and zeroing
    // megabytes per call cost more than the memory filters.
    const auto workspace = std::make_unique_for_overwrite<float[]>(2 * wide + 2 * narrow);
    float* hidden = workspace.get();
    float* denseOut = hidden + wide;
    float* projected = denseOut + wide;
    float* memory = projected + narrow;

    dense(m_input, features.data(), hidden, frames, true);
    dense(m_projection, hidden, projected, frames, true);
    // The first block has no skip connection: m = p + filters(p).
    std::copy(projected, projected + narrow, memory);
    addMemory(m_firstMemory, projected, memory, frames);
    for (const Block& block : m_blocks) {
        dense(block.expand, memory, hidden, frames, true);
        dense(block.project, hidden, projected, frames, false);
        // m ← z + filters(z) + m
        for (std::size_t i = 0; i < narrow; ++i)
            memory[i] += projected[i];
        addMemory(block.memory, projected, memory, frames);
    }
    const float* in = memory;
    for (const Dense& layer : m_dense) {
        // Each layer reads the previous one's output: alternate between two buffers.
        float* out = in == denseOut ? hidden : denseOut;
        dense(layer, in, out, frames, true);
        in = out;
    }
    std::vector<float> probabilities(rows);
    dense(m_output, in, probabilities.data(), frames, false);
    for (float& value : probabilities)
        value = 1.0f / (1.0f + std::exp(-value));
    return probabilities;
}

} // namespace SpeechVAD
