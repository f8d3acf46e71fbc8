// AlignmentPathTest.cpp - dynamic time warping on small hand-computed matrices.
#include "Ventriq/Segments/AlignmentPath.h"

#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Results/WhisperError.h"

#include <gtest/gtest.h>

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Ventriq::WhisperError;
using Ventriq::detail::AlignmentPath;
using Ventriq::detail::dynamicTimeWarping;

namespace {

MLMultiArray matrix(const std::vector<std::vector<float>>& rows)
{
    MLMultiArray array({ std::int64_t(rows.size()), std::int64_t(rows[0].size()) }, MLMultiArrayDataType::float16);
    std::vector<float> values;
    for (const auto& row : rows)
        values.insert(values.end(), row.begin(), row.end());
    array.setFloatValues(values);
    return array;
}

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

Pairs pairsOf(const AlignmentPath& path)
{
    Pairs pairs;
    for (std::size_t k = 0; k < path.textIndices.size(); ++k)
        pairs.emplace_back(path.textIndices[k], path.timeIndices[k]);
    return pairs;
}

} // namespace

TEST(AlignmentPath, followsTheHeaviestMonotonicPathThroughTheWeights)
{
    // Costs (minus the accumulated weights) by hand, rows 1-3 of the (N+1) x (M+1) table:
    //   -0.875 -1.0  -1.0   -1.0
    //   -0.875 -1.75 -2.375 -2.375
    //   -0.875 -1.75 -2.5   -3.375
    // At cell (2,2) the row step from (1,2) (-1.0 - 0.75) beats the diagonal from (1,1) (-0.875 - 0.75),
    // so token 0 keeps frame 1 as well before token 1 starts.
    const auto path = dynamicTimeWarping(matrix({
        { 0.875f, 0.125f, 0.0f, 0.0f },
        { 0.0f, 0.75f, 0.625f, 0.0f },
        { 0.0f, 0.0f, 0.125f, 0.875f },
    }));
    EXPECT_EQ(pairsOf(path), (Pairs { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 2 }, { 2, 2 }, { 2, 3 } }));
}

TEST(AlignmentPath, equalCostsGoToTheColumnStepThenTheRowStep)
{
    // All costs 0: at (2,2) every step ties and the column step wins; at (2,1) only the row step is finite.
    EXPECT_EQ(pairsOf(dynamicTimeWarping(matrix({ { 0, 0 }, { 0, 0 } }))), (Pairs { { 0, 0 }, { 1, 0 }, { 1, 1 } }));
    // One frame: every token steps down the single column.
    EXPECT_EQ(
        pairsOf(dynamicTimeWarping(matrix({ { 0.5f }, { 0.25f }, { 1 } }))), (Pairs { { 0, 0 }, { 1, 0 }, { 2, 0 } }));
}

TEST(AlignmentPath, rejectsAMatrixThatIsNotTwoDimensional)
{
    MLMultiArray cube({ 1, 2, 3 }, MLMultiArrayDataType::float16);
    try {
        dynamicTimeWarping(cube);
        FAIL() << "no error";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::segmentingFailed("Invalid alignment matrix shape"));
    }
}
