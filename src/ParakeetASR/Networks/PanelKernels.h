// PanelKernels.h - the inner loops of every matrix product in the Parakeet networks.
//
// The right-hand matrix of a product is cut into panels of panelWidth columns, each stored depth-major
// ([depth][panelWidth], floats), so a block of rows of the left matrix runs past a panel held in
// registers and cache. Weight panels are kept as float16 or 8-bit codes and widened to such float blocks
// just before use. AVX-512 code is chosen at run time when the CPU has it. Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ParakeetASR::Networks::detail {

inline constexpr int panelWidth = 32;
// Depth of one widened block: 32 KiB of floats, which stays in the first-level cache.
inline constexpr int depthBlock = 256;

// c[r][0, width) for r < rows = (accumulate ? c : initial or 0) + a[r][0, depth) · panel[depth][0, width),
// with a's rows lda apart and c's ldc apart. width <= panelWidth; the panel holds panelWidth columns
// (those past width are ignored).
void multiplyPanel(const float* a, std::ptrdiff_t lda, int rows, int depth, const float* panel, float* c,
    std::ptrdiff_t ldc, int width, const float* initial, bool accumulate);

// Widens count float16 values.
void widenHalves(const _Float16* source, std::size_t count, float* destination);
// Widens depth rows of panelWidth 8-bit codes: value = code * scale[column] + offset[column].
void widenCodes(const std::uint8_t* codes, int depth, const float* scales, const float* offsets, float* destination);

// One row against a whole panel, without widening it first (products with a single row are bound by
// reading the weights): out[0, 32) = initial (or 0) + x[0, depth) · panel[depth][32] for float16 panels;
// for 8-bit panels out = initial + scales · (x · codes) + offsets · Σx.
void dotHalfPanel(const float* x, int depth, const _Float16* panel, const float* initial, float* out);
void dotCodePanel(const float* x, int depth, const std::uint8_t* codes, const float* scales, const float* offsets,
    float sum, const float* initial, float* out);

// Packs columns [n0, n0 + width) and depth rows [k0, k0 + depth) of a float matrix into a panel block
// [depth][panelWidth] (columns past width zero). Transposed: b is [columns][depth] (element (k, n) at
// b[n * ldb + k]); otherwise b is [depth][columns] (at b[k * ldb + n]).
enum class Layout { depthMajor, transposed };
void packPanel(const float* b, std::ptrdiff_t ldb, Layout layout, int k0, int depth, int n0, int width, float* panel);

// c[m][n] = a[m][k] · b (single thread); b as packPanel takes it. scratch holds depthBlock * panelWidth
// floats. c rows are overwritten.
void multiply(const float* a, std::ptrdiff_t lda, int m, int k, const float* b, std::ptrdiff_t ldb, Layout layout,
    int n, float* c, std::ptrdiff_t ldc, float* scratch);

} // namespace ParakeetASR::Networks::detail
