// RowKernels.h - the per-frame element loops of the encoder (activations, layer norm, depthwise taps), in
// vector registers: compiled per instruction set and picked at load time like the other numeric kernels.
// Any thread; no state. exp inside is within 2 ulp of std::exp.
#pragma once

#include <cstddef>

namespace ParakeetASR::Networks::detail {

// values[i] = values[i] · σ(values[i]).
void swishInPlace(float* values, std::size_t count);
// out[c] = in[c] · σ(in[width + c]) for c < width (a gated linear unit over one frame).
void gatedLinear(const float* in, int width, float* out);
// out = (row − mean) / √(variance + epsilon) · scale + shift; out may be row.
void layerNorm(const float* row, int width, const float* scale, const float* shift, float epsilon, float* out);
// out[i] += factor · add[i].
void addScaled(float* out, const float* add, float factor, std::size_t count);
// out[c] += in[c] · weights[c].
void multiplyAdd(float* out, const float* in, const float* weights, std::size_t count);
// out[c] = max(out[c], 0).
void reluInPlace(float* values, std::size_t count);

} // namespace ParakeetASR::Networks::detail
