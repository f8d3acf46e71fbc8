// AlignmentPath.h - the monotonic path that dynamic time warping finds through a token x frame matrix.
//
// Word timing aligns each text token to audio frames by the cheapest monotonic path through the
// negated cross-attention weights. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ModelRuntime {
class MLMultiArray;
}

namespace Ventriq::detail {

// Parallel lists, in path order from the first token and frame to the last.
struct AlignmentPath {
    std::vector<std::int64_t> textIndices {};
    std::vector<std::int64_t> timeIndices {};
};

// The cheapest path through the N x M matrix `x` (the cost of a cell is minus its value), moving
// diagonally, down a row or along a column; among equal costs the diagonal wins over the row step,
// and the column step takes all other ties. Values are read through the array's strides as 64-bit
// floats. Throws WhisperError (segmentingFailed "Invalid alignment matrix shape") unless `x` has
// exactly two dimensions.
AlignmentPath dynamicTimeWarping(const Platform::ModelRuntime::MLMultiArray& x);

// Walks `trace` ((rows + 1) x (columns + 1) moves, row-major: 0 diagonal, 1 up a row, 2 back a
// column) from the last cell to the first and returns the visited cells less one in each index.
AlignmentPath backtrace(const std::vector<std::int8_t>& trace, std::int64_t rows, std::int64_t columns);

} // namespace Ventriq::detail
