// WhisperNetworkTestSupport.cpp - a plain full-sequence Whisper decoder in double precision.
#include "WhisperNetworkTestSupport.h"

namespace Tavrin::Testing {
namespace {

    using Matrix = std::vector<std::vector<double>>;

    struct Params {
        const std::map<std::string, Platform::Tensor::Tensor>& tensors;
        std::vector<double> get(const std::string& name) const
        {
            const auto floats = tensors.at(name).toFloats();
            return { floats.begin(), floats.end() };
        }
    };

    Matrix layerNorm(const Matrix& x, const std::vector<double>& scale, const std::vector<double>& shift)
    {
        Matrix out = x;
        for (auto& row : out) {
            double mean = 0, variance = 0;
            for (double v : row)
                mean += v;
            mean /= double(row.size());
            for (double v : row)
                variance += (v - mean) * (v - mean);
            variance /= double(row.size());
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = (row[i] - mean) / std::sqrt(variance + 1e-5) * scale[i] + shift[i];
        }
        return out;
    }

    // x [n][in] times weight [out][in] transposed, plus bias.
    Matrix linear(
        const Matrix& x, const std::vector<double>& weight, const std::vector<double>* bias, std::size_t outputs)
    {
        Matrix out(x.size(), std::vector<double>(outputs));
        const std::size_t inputs = x.empty() ? 0 : x[0].size();
        for (std::size_t r = 0; r < x.size(); ++r)
            for (std::size_t o = 0; o < outputs; ++o) {
                double sum = bias ? (*bias)[o] : 0.0;
                for (std::size_t i = 0; i < inputs; ++i)
                    sum += x[r][i] * weight[o * inputs + i];
                out[r][o] = sum;
            }
        return out;
    }

    Matrix attention(const Matrix& q, const Matrix& k, const Matrix& v, std::size_t heads, bool causal)
    {
        const std::size_t width = q[0].size() / heads;
        Matrix out(q.size(), std::vector<double>(q[0].size()));
        for (std::size_t h = 0; h < heads; ++h)
            for (std::size_t i = 0; i < q.size(); ++i) {
                const std::size_t keys = causal ? i + 1 : k.size();
                std::vector<double> scores(keys);
                double maximum = -1e300;
                for (std::size_t j = 0; j < keys; ++j) {
                    double s = 0;
                    for (std::size_t c = 0; c < width; ++c)
                        s += q[i][h * width + c] * k[j][h * width + c];
                    scores[j] = s / std::sqrt(double(width));
                    maximum = std::max(maximum, scores[j]);
                }
                double sum = 0;
                for (double& s : scores)
                    sum += (s = std::exp(s - maximum));
                for (std::size_t j = 0; j < keys; ++j)
                    for (std::size_t c = 0; c < width; ++c)
                        out[i][h * width + c] += scores[j] / sum * v[j][h * width + c];
            }
        return out;
    }

    void addInto(Matrix& x, const Matrix& y)
    {
        for (std::size_t r = 0; r < x.size(); ++r)
            for (std::size_t c = 0; c < x[r].size(); ++c)
                x[r][c] += y[r][c];
    }

} // namespace

std::vector<std::vector<float>> fullSequenceLogits(const Ventriq::Networks::WhisperCheckpoint& checkpoint,
    const std::vector<float>& encoder, const std::vector<int>& tokens)
{
    const auto& dims = checkpoint.dimensions;
    const std::size_t d = std::size_t(dims.modelWidth);
    const Params p { checkpoint.tensors };
    const auto embedding = p.get("decoder.embed_tokens.weight");
    const auto positions = p.get("decoder.embed_positions.weight");
    Matrix x(tokens.size(), std::vector<double>(d));
    for (std::size_t i = 0; i < tokens.size(); ++i)
        for (std::size_t c = 0; c < d; ++c)
            x[i][c] = embedding[std::size_t(tokens[i]) * d + c] + positions[i * d + c];
    Matrix audio(1500, std::vector<double>(d));
    for (std::size_t t = 0; t < 1500; ++t)
        for (std::size_t c = 0; c < d; ++c)
            audio[t][c] = encoder[t * d + c];

    auto attend = [&](const std::string& prefix, const Matrix& queries, const Matrix& source, bool causal) {
        const auto qb = p.get(prefix + ".q_proj.bias"), vb = p.get(prefix + ".v_proj.bias"),
                   ob = p.get(prefix + ".out_proj.bias");
        const Matrix q = linear(queries, p.get(prefix + ".q_proj.weight"), &qb, d);
        const Matrix k = linear(source, p.get(prefix + ".k_proj.weight"), nullptr, d);
        const Matrix v = linear(source, p.get(prefix + ".v_proj.weight"), &vb, d);
        return linear(
            attention(q, k, v, std::size_t(dims.decoderHeads), causal), p.get(prefix + ".out_proj.weight"), &ob, d);
    };
    for (std::int64_t layer = 0; layer < dims.decoderLayers; ++layer) {
        const std::string prefix = "decoder.layers." + std::to_string(layer);
        Matrix h = layerNorm(
            x, p.get(prefix + ".self_attn_layer_norm.weight"), p.get(prefix + ".self_attn_layer_norm.bias"));
        addInto(x, attend(prefix + ".self_attn", h, h, true));
        h = layerNorm(
            x, p.get(prefix + ".encoder_attn_layer_norm.weight"), p.get(prefix + ".encoder_attn_layer_norm.bias"));
        addInto(x, attend(prefix + ".encoder_attn", h, audio, false));
        h = layerNorm(x, p.get(prefix + ".final_layer_norm.weight"), p.get(prefix + ".final_layer_norm.bias"));
        const auto b1 = p.get(prefix + ".fc1.bias"), b2 = p.get(prefix + ".fc2.bias");
        Matrix up = linear(h, p.get(prefix + ".fc1.weight"), &b1, std::size_t(dims.decoderFeedForward));
        for (auto& row : up)
            for (double& v : row)
                v = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
        addInto(x, linear(up, p.get(prefix + ".fc2.weight"), &b2, d));
    }
    const Matrix normed = layerNorm(x, p.get("decoder.layer_norm.weight"), p.get("decoder.layer_norm.bias"));
    const Matrix logits = linear(normed, embedding, nullptr, std::size_t(dims.vocabularySize));
    std::vector<std::vector<float>> result;
    for (const auto& row : logits)
        result.emplace_back(row.begin(), row.end());
    return result;
}

} // namespace Tavrin::Testing
