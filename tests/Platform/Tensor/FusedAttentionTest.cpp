#include "Platform/Tensor/FusedAttention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Platform::Tensor::AttentionKernels;
using Platform::Tensor::attentionKernelsFor;
using Platform::Tensor::AttentionOperands;
using Platform::Tensor::AttentionPrecision;
using Platform::Tensor::FusedAttention;
using Platform::Tensor::KeyLayout;
using Platform::Tensor::RelativePositions;

struct Shape {
    std::string name;
    std::int64_t heads, width, queries, keys;
    KeyLayout layout = KeyLayout::positionMajor;
    bool relative = false;
    float spread = 1.0f; // operand magnitude: large spreads make one key dominate a row
    std::int64_t tableMargin = 0; // relative: padded frames beyond the queries and keys
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

std::vector<float> randomValues(std::size_t count, float spread, std::mt19937& random)
{
    std::uniform_real_distribution<float> uniform(-spread, spread);
    std::vector<float> values(count);
    for (float& value : values)
        value = uniform(random);
    return values;
}

// Scores, softmax and mix per head and query in double, with the whole score row in memory.
std::vector<float> naiveAttention(const AttentionOperands& op)
{
    std::vector<float> out(std::size_t(op.queries * op.outputStride), 0.0f);
    for (std::int64_t h = 0; h < op.heads; ++h) {
        for (std::int64_t i = 0; i < op.queries; ++i) {
            std::vector<double> scores(std::size_t(op.keys));
            for (std::int64_t j = 0; j < op.keys; ++j) {
                double content = 0, position = 0;
                for (std::int64_t f = 0; f < op.width; ++f) {
                    const double q = op.query[i * op.queryStride + h * op.width + f];
                    const double k = op.keyLayout == KeyLayout::positionMajor
                        ? op.key[j * op.keyStride + h * op.width + f]
                        : op.key[(h * op.width + f) * op.keyStride + j];
                    const RelativePositions* r = op.relative;
                    content += (q + (r && r->contentBias ? r->contentBias[h * op.width + f] : 0.0)) * k;
                    if (r)
                        position += (q + (r->positionBias ? r->positionBias[h * op.width + f] : 0.0))
                            * r->table[(r->center - i + j) * r->stride + h * op.width + f];
                }
                scores[j] = (content + position) * op.scale;
            }
            double largest = scores[0];
            for (const double s : scores)
                largest = std::max(largest, s);
            double total = 0;
            for (double& s : scores)
                total += s = std::exp(s - largest);
            for (std::int64_t f = 0; f < op.width; ++f) {
                double mixed = 0;
                for (std::int64_t j = 0; j < op.keys; ++j)
                    mixed += scores[j] * op.value[j * op.valueStride + h * op.width + f];
                out[i * op.outputStride + h * op.width + f] = float(mixed / total);
            }
        }
    }
    return out;
}

class FusedAttentionShapes : public testing::TestWithParam<Shape> { };

TEST_P(FusedAttentionShapes, matchesTheWholeSoftmaxPerHeadWithEveryKernelSet)
{
    const Shape& shape = GetParam();
    std::mt19937 random(7);
    const std::int64_t d = shape.heads * shape.width;
    // Queries, keys and values interleaved in one row per position, as a stacked projection writes them.
    const std::int64_t rowWidth = 3 * d;
    const std::int64_t positions = std::max(shape.queries, shape.keys);
    const auto stacked = randomValues(std::size_t(positions * rowWidth), shape.spread, random);
    const auto featureMajorKeys = randomValues(std::size_t(d * shape.keys), shape.spread, random);
    const std::int64_t frames = std::max(shape.queries, shape.keys) + shape.tableMargin;
    const auto table = randomValues(std::size_t((2 * frames - 1) * d), shape.spread, random);
    const auto contentBias = randomValues(std::size_t(d), 0.5f, random);
    const auto positionBias = randomValues(std::size_t(d), 0.5f, random);

    RelativePositions relative;
    relative.table = table.data();
    relative.stride = d;
    relative.rows = 2 * frames - 1;
    relative.center = frames - 1;
    relative.contentBias = contentBias.data();
    relative.positionBias = positionBias.data();

    AttentionOperands op;
    op.heads = shape.heads;
    op.width = shape.width;
    op.queries = shape.queries;
    op.keys = shape.keys;
    op.query = stacked.data();
    op.queryStride = rowWidth;
    op.keyLayout = shape.layout;
    op.key = shape.layout == KeyLayout::positionMajor ? stacked.data() + d : featureMajorKeys.data();
    op.keyStride = shape.layout == KeyLayout::positionMajor ? rowWidth : shape.keys;
    op.value = stacked.data() + 2 * d;
    op.valueStride = rowWidth;
    op.outputStride = d + 3; // rows wider than the heads: the gap must stay untouched
    op.scale = 1.0f / std::sqrt(float(shape.width));
    op.relative = shape.relative ? &relative : nullptr;
    const std::vector<float> expected = naiveAttention(op);

    for (const AttentionKernels kernels : { AttentionKernels::portable, AttentionKernels::avx2,
             AttentionKernels::avx512, AttentionKernels::automatic, AttentionKernels::avx512Bf16 }) {
        if (!FusedAttention::supports(kernels))
            continue;
        SCOPED_TRACE(int(kernels));
        std::vector<float> out(std::size_t(op.queries * op.outputStride), -7.0f);
        op.output = out.data();
        const FusedAttention attention(op, kernels);
        // One task at a time on the same scratch: nothing may carry over from one task to the next.
        std::vector<float> scratch(attention.scratchFloats(), std::nanf(""));
        // bfloat16 operands keep 8 significant bits: the scores, hence the weights, move by about a percent.
        const float tolerance = (kernels == AttentionKernels::avx512Bf16 ? 3e-2f : 2e-5f) * shape.spread;
        for (std::int64_t task = attention.taskCount(); task-- > 0;)
            attention.runTasks(task, task + 1, scratch.data());
        for (std::int64_t i = 0; i < op.queries; ++i) {
            for (std::int64_t c = 0; c < op.outputStride; ++c) {
                const std::size_t at = std::size_t(i * op.outputStride + c);
                if (c >= d)
                    ASSERT_EQ(out[at], -7.0f) << "row " << i << " column " << c;
                else
                    ASSERT_NEAR(out[at], expected[at], tolerance) << "row " << i << " column " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FusedAttention, FusedAttentionShapes,
    testing::Values(Shape { "oneKeyOneQuery", 1, 64, 1, 1 }, Shape { "oddTinyHeads", 3, 7, 5, 9 },
        Shape { "blocksNotMultiplesOfTheTiles", 2, 16, 67, 131 }, Shape { "oneHeadWide", 1, 64, 130, 257 },
        Shape { "sharpRowsAcrossKeyBlocks", 2, 8, 13, 300, KeyLayout::positionMajor, false, 6.0f },
        Shape { "oneQueryFeatureMajorKeys", 3, 24, 1, 300, KeyLayout::featureMajor },
        Shape { "relativePositionsSquare", 2, 8, 70, 70, KeyLayout::positionMajor, true },
        Shape { "relativePositionsPaddedTable", 1, 64, 130, 130, KeyLayout::positionMajor, true, 1.0f, 9 },
        Shape { "relativePositionsOddWidth", 3, 5, 7, 7, KeyLayout::positionMajor, true, 3.0f, 2 }),
    [](const testing::TestParamInfo<Shape>& info) { return info.param.name; });

TEST(FusedAttention, exactPathStaysFloat32AndFastPathTakesBfloat16OnlyWhereItRuns)
{
    EXPECT_EQ(attentionKernelsFor(AttentionPrecision::exact), AttentionKernels::automatic);
    const AttentionKernels fast = attentionKernelsFor(AttentionPrecision::fast);
    EXPECT_EQ(fast,
        FusedAttention::supports(AttentionKernels::avx512Bf16) ? AttentionKernels::avx512Bf16
                                                               : AttentionKernels::automatic);
}

} // namespace
