// LogitsReductionsTest.cpp - the lane kernels against plain scalar loops, across lanes and the tail.
#include "Ventriq/Decoding/Sampling/LogitsReductions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Ventriq::detail::divideLogits;
using Ventriq::detail::largestLogit;
using Ventriq::detail::logSumExp;

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// 19 values: two full groups of eight and a tail of three.
std::vector<float> nineteenLogits()
{
    std::vector<float> values;
    for (int i = 0; i < 19; ++i)
        values.push_back(std::sin(float(i)) * 4.0f);
    return values;
}

} // namespace

// The base values never exceed 4 in size, so each planted 9 is a maximum. Ties must go to the
// lowest index, not the lowest lane: index 6 is lane 6 of the first group and index 9 is lane 1 of
// the second, yet 6 wins.
TEST(LogitsReductions, largestLogitIsTheFirstOfEqualMaximaWhicheverLaneHoldsThem)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, float>> changes;
        std::size_t index;
    };
    const Case cases[] = {
        { "one maximum in the tail", { { 17, 9.0f } }, 17 },
        { "equal maxima in a later lane of the first group and an earlier lane of the second",
            { { 6, 9.0f }, { 9, 9.0f } }, 6 },
        { "equal maxima in the same lane of both groups", { { 3, 9.0f }, { 11, 9.0f } }, 3 },
        { "equal maxima in a group and the tail", { { 12, 9.0f }, { 16, 9.0f }, { 18, 9.0f } }, 12 },
        { "NaN is passed over", { { 2, std::nanf("") }, { 5, 9.0f }, { 16, std::nanf("") } }, 5 },
    };
    for (const Case& c : cases) {
        auto values = nineteenLogits();
        for (auto [at, value] : c.changes)
            values[at] = value;
        const auto largest = largestLogit(values);
        EXPECT_EQ(largest.index, c.index) << c.what;
        EXPECT_EQ(largest.value, 9.0f) << c.what;
    }

    // With nothing above minus infinity, the search still returns a valid index, the first.
    const std::vector<float> forbidden(19, -infinity);
    EXPECT_EQ(largestLogit(forbidden).index, 0u);
    EXPECT_EQ(largestLogit(forbidden).value, -infinity);
}

TEST(LogitsReductions, logSumExpMatchesTheScalarSumInDoublePrecision)
{
    auto values = nineteenLogits();
    values[4] = -infinity;
    double sum = 0;
    for (float value : values)
        sum += std::exp(double(value));
    EXPECT_NEAR(logSumExp(values, largestLogit(values).value), std::log(sum), 1e-6);

    // Subtracting a maximum of minus infinity from itself would give NaN, so this input and the
    // empty one must yield minus infinity directly.
    const std::vector<float> forbidden(19, -infinity);
    EXPECT_EQ(logSumExp(forbidden, -infinity), -infinity);
    EXPECT_EQ(logSumExp({}, -infinity), -infinity);
    // The search for the maximum passes over a NaN, but the sum must let it through.
    values[10] = std::nanf("");
    EXPECT_TRUE(std::isnan(logSumExp(values, largestLogit(values).value)));
}

// Exact equality is intended: multiplying by the reciprocal could differ in the last bit.
TEST(LogitsReductions, divisionGivesExactlyWhatAScalarDivisionGives)
{
    auto values = nineteenLogits();
    const float divisor = float(_Float16(0.2f));
    divideLogits(values, divisor);
    // The division works in place, so the undivided values have to be built again for comparison.
    const auto original = nineteenLogits();
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], original[i] / divisor) << i;
}
