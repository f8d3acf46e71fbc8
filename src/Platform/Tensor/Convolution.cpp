// Convolution.cpp - im2col + gemm convolutions; conv1d is conv2d over a height of one.
#include "Platform/Tensor/Convolution.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Matmul.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Platform::Tensor {
namespace {

    std::int64_t outputLength(std::int64_t length, int kernel, int stride, int padding, int dilation)
    {
        TAVRIN_INVARIANT(
            stride > 0 && dilation > 0 && padding >= 0 && kernel > 0, "conv: invalid stride, padding or dilation");
        const std::int64_t span = static_cast<std::int64_t>(dilation) * (kernel - 1) + 1;
        TAVRIN_INVARIANT(length + 2 * padding >= span, "conv: input shorter than the kernel");
        return (length + 2 * padding - span) / stride + 1;
    }

} // namespace

Tensor conv2d(const Tensor& input, const Tensor& weight, Pair stride, Pair padding, Pair dilation, int groups)
{
    TAVRIN_INVARIANT(input.ndim() == 4 && weight.ndim() == 4, "conv2d: input and weight need four axes");
    const std::int64_t batch = input.dim(0), height = input.dim(1), width = input.dim(2), channels = input.dim(3);
    const std::int64_t outChannels = weight.dim(0);
    const int kh = static_cast<int>(weight.dim(1)), kw = static_cast<int>(weight.dim(2));
    const std::int64_t groupChannels = weight.dim(3);
    TAVRIN_INVARIANT(groups > 0 && groupChannels > 0 && channels == groupChannels * groups && outChannels % groups == 0,
        "conv: channels do not match the weight and groups");
    const std::int64_t oh = outputLength(height, kh, stride.first, padding.first, dilation.first);
    const std::int64_t ow = outputLength(width, kw, stride.second, padding.second, dilation.second);
    const std::int64_t groupOut = outChannels / groups;
    const std::int64_t rows = batch * oh * ow;
    const std::int64_t depth = static_cast<std::int64_t>(kh) * kw * groupChannels;

    const Tensor fin = input.astype(DType::f32);
    const Tensor fw = weight.astype(DType::f32);
    Tensor out(Shape { batch, oh, ow, outChannels }, DType::f32);
    if (out.size() == 0)
        return out;
    const float* in = fin.values<float>().data();
    const float* w = fw.values<float>().data();
    float* o = out.mutableValues<float>().data();

    const bool pointwise = kh == 1 && kw == 1 && stride == Pair { 1, 1 } && padding == Pair { 0, 0 } && groups == 1;
    if (pointwise) {
        Detail::gemm(rows, outChannels, channels, 1.0f, in, channels, w, channels, Detail::TransposeB::yes, 0.0f, o,
            outChannels);
        return out;
    }
    std::vector<float> cols(static_cast<std::size_t>(rows * depth));
    for (int g = 0; g < groups; ++g) {
        // cols[row, (y, x, c)] = input at the tap, or 0 in the padding.
        float* col = cols.data();
        for (std::int64_t n = 0; n < batch; ++n)
            for (std::int64_t py = 0; py < oh; ++py)
                for (std::int64_t px = 0; px < ow; ++px)
                    for (int ky = 0; ky < kh; ++ky) {
                        const std::int64_t y = py * stride.first - padding.first + ky * dilation.first;
                        for (int kx = 0; kx < kw; ++kx, col += groupChannels) {
                            const std::int64_t x = px * stride.second - padding.second + kx * dilation.second;
                            if (y < 0 || y >= height || x < 0 || x >= width) {
                                std::fill(col, col + groupChannels, 0.0f);
                            } else {
                                const float* src = in + ((n * height + y) * width + x) * channels + g * groupChannels;
                                std::memcpy(col, src, static_cast<std::size_t>(groupChannels) * sizeof(float));
                            }
                        }
                    }
        Detail::gemm(rows, groupOut, depth, 1.0f, cols.data(), depth, w + g * groupOut * depth, depth,
            Detail::TransposeB::yes, 0.0f, o + g * groupOut, outChannels);
    }
    return out;
}

Tensor conv1d(const Tensor& input, const Tensor& weight, int stride, int padding, int dilation, int groups)
{
    TAVRIN_INVARIANT(input.ndim() == 3 && weight.ndim() == 3, "conv1d: input and weight need three axes");
    const Tensor out
        = conv2d(input.expandDims(1), weight.expandDims(1), { 1, stride }, { 0, padding }, { 1, dilation }, groups);
    return out.squeeze(1);
}

} // namespace Platform::Tensor
