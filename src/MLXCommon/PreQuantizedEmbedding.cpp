// PreQuantizedEmbedding.cpp - quantized embedding lookup and tied output projection.
#include "MLXCommon/PreQuantizedEmbedding.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Quantization.h"

namespace MLXCommon {

using Platform::Tensor::DType;
using Platform::Tensor::Shape;
using Platform::Tensor::Tensor;

PreQuantizedEmbedding::PreQuantizedEmbedding(int embeddingCount, int dimensions, int groupSize, int bits)
    : m_groupSize(groupSize)
    , m_bits(bits)
    , m_embeddingCount(embeddingCount)
    , m_dimensions(dimensions)
{
    TAVRIN_INVARIANT(bits >= 1 && bits <= 32, "PreQuantizedEmbedding: bits must be 1 to 32");
    TAVRIN_INVARIANT(groupSize > 0, "PreQuantizedEmbedding: group size must be positive");
    TAVRIN_INVARIANT(static_cast<std::int64_t>(dimensions) * bits % 32 == 0,
        "PreQuantizedEmbedding: a row's codes must fill whole words");
    registerParameter(
        "weight", Tensor::zeros({ embeddingCount, static_cast<std::int64_t>(dimensions) * bits / 32 }, DType::u32));
    registerParameter("scales", Tensor::zeros({ embeddingCount, dimensions / groupSize }, DType::bf16));
    registerParameter("biases", Tensor::zeros({ embeddingCount, dimensions / groupSize }, DType::bf16));
    freeze();
}

Tensor PreQuantizedEmbedding::operator()(const Tensor& indices) const
{
    const Tensor flat = indices.flatten();
    const Tensor rows = weight().take(flat, 0);
    const Tensor rowScales = scales().take(flat, 0);
    const Tensor rowBiases = biases().take(flat, 0);
    const Tensor expanded = Platform::Tensor::dequantize(rows, rowScales, rowBiases, m_groupSize, m_bits);
    Shape shape = indices.shape();
    shape.push_back(flat.size() == 0 ? expanded.dim(-1) : -1);
    return expanded.reshape(shape);
}

Tensor PreQuantizedEmbedding::asLinear(const Tensor& x) const
{
    return Platform::Tensor::quantizedMatmul(x, weight(), scales(), biases(), m_groupSize, m_bits);
}

} // namespace MLXCommon
