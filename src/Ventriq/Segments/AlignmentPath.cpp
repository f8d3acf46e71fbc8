// AlignmentPath.cpp - dynamic time warping over a cost table of 64-bit floats and its backtrace.
#include "Ventriq/Segments/AlignmentPath.h"

#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Results/WhisperError.h"

#include <algorithm>
#include <limits>

namespace Ventriq::detail {

// Fills a table with one border row and one border column, so that cell (i, j) stands for matrix
// value (i - 1, j - 1), then lets backtrace read the path from the recorded moves.
AlignmentPath dynamicTimeWarping(const Platform::ModelRuntime::MLMultiArray& x)
{
    if (x.shape().size() != 2)
        throw WhisperError::segmentingFailed("Invalid alignment matrix shape");
    const std::int64_t rows = x.shape()[0];
    const std::int64_t columns = x.shape()[1];
    const std::int64_t rowStride = x.strides()[0];
    const std::int64_t columnStride = x.strides()[1];
    const std::int64_t width = columns + 1;

    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Two rows of the cost table suffice; the moves are kept for the whole table.
    std::vector<double> previousCost(std::size_t(width), infinity);
    std::vector<double> cost(std::size_t(width), infinity);
    // The path is known only from the last cell backwards, so no move can be thrown away early.
    // Three tokens by five frames need 4 x 6 = 24 entries.
    std::vector<std::int8_t> trace(std::size_t((rows + 1) * width), -1);
    // The origin is the only border cell with a finite cost, which forces the path to enter at the
    // first token and first frame.
    previousCost[0] = 0;
    for (std::int64_t j = 1; j <= columns; ++j)
        trace[std::size_t(j)] = 2;

    for (std::int64_t i = 1; i <= rows; ++i) {
        // After the first swap this buffer still carries the origin's 0. Without the reset, a path
        // could start at a later row for free.
        cost[0] = infinity;
        trace[std::size_t(i * width)] = 1;
        for (std::int64_t j = 1; j <= columns; ++j) {
            // The value is subtracted, so a strong weight makes a cell cheap: from a cost of -1.0,
            // a value of 0.9 leads to -1.9.
            const double v = x.floatValue(std::size_t((i - 1) * rowStride + (j - 1) * columnStride));
            const double a = previousCost[std::size_t(j - 1)] - v;
            const double b = previousCost[std::size_t(j)] - v;
            const double c = cost[std::size_t(j - 1)] - v;
            std::int8_t move;
            if (a < b && a < c) {
                cost[std::size_t(j)] = a;
                move = 0;
            } else if (b < a && b < c) {
                cost[std::size_t(j)] = b;
                move = 1;
            } else {
                cost[std::size_t(j)] = c;
                move = 2;
            }
            trace[std::size_t(i * width + j)] = move;
        }
        // The finished row becomes the previous one, and the older buffer is overwritten in the
        // next round.
        std::swap(previousCost, cost);
    }
    return backtrace(trace, rows, columns);
}

// Each step lowers at least one index, so the walk ends after at most rows + columns steps. Two
// diagonal moves from cell (2, 2) push 1 then 0 into both lists, which the final reversal turns
// into 0, 1.
AlignmentPath backtrace(const std::vector<std::int8_t>& trace, std::int64_t rows, std::int64_t columns)
{
    AlignmentPath path;
    const std::int64_t width = columns + 1;
    std::int64_t i = rows;
    std::int64_t j = columns;
    while (i > 0 || j > 0) {
        // Pushed before moving, so the last cell is included and the origin is not. Subtracting
        // one drops the border and gives matrix indices.
        path.textIndices.push_back(i - 1);
        path.timeIndices.push_back(j - 1);
        // Off the table's edges the only way back is along the edge.
        const std::int8_t move = i == 0 ? 2 : j == 0 ? 1 : trace[std::size_t(i * width + j)];
        if (move == 0) {
            --i;
            --j;
        } else if (move == 1) {
            --i;
        } else {
            --j;
        }
    }
    // Both lists are reversed so that entries at the same position still belong together.
    std::reverse(path.textIndices.begin(), path.textIndices.end());
    std::reverse(path.timeIndices.begin(), path.timeIndices.end());
    return path;
}

} // namespace Ventriq::detail
