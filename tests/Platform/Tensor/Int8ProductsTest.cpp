// Int8ProductsTest.cpp - the 8-bit products against float products of the same weights, on every kernel
// family this processor has, at sizes that leave partial panels, groups and tiles; the families against
// each other; and the setting that forces one.
#include "Platform/Tensor/Int8Products.h"
#include "Support/KernelFamilies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using Platform::Tensor::Int8Instructions;
using Platform::Tensor::Int8Matrix;
using Platform::Tensor::Int8Rows;

namespace {

std::vector<float> randomValues(std::size_t count, std::uint32_t seed, float scale)
{
    std::vector<float> values(count);
    for (float& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = scale * (float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    return values;
}

// Reference y = x · wᵀ + bias in double.
std::vector<double> product(const std::vector<float>& x, const std::vector<float>& w, const std::vector<float>& bias,
    std::int64_t rows, std::int64_t outputs, std::int64_t inputs)
{
    std::vector<double> y(std::size_t(rows * outputs));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t j = 0; j < outputs; ++j) {
            double sum = bias[std::size_t(j)];
            for (std::int64_t k = 0; k < inputs; ++k)
                sum += double(x[std::size_t(r * inputs + k)]) * w[std::size_t(j * inputs + k)];
            y[std::size_t(r * outputs + j)] = sum;
        }
    return y;
}

// The 8-bit families this processor runs, best first.
std::vector<Int8Instructions> availableSets()
{
    auto families = Tavrin::Testing::kernelFamilies();
    families.pop_back(); // float32
    return families;
}

struct Restore {
    ~Restore() { Platform::Tensor::limitInt8Instructions(Int8Instructions::avx512Vnni); }
};

} // namespace

TEST(Int8Products, productsMatchFloatWithinQuantizationErrorAcrossShapesAndInstructionSets)
{
    const auto sets = availableSets();
    if (sets.empty()) {
        // Without 8-bit dot products the networks must learn to stay on float32.
        EXPECT_EQ(Platform::Tensor::int8Instructions(), Int8Instructions::none);
        return;
    }
    Restore restore;
    struct Case {
        std::int64_t rows, outputs, inputs;
    };
    // Partial tiles of rows, panels past the last whole tile, inputs not a multiple of four, one row, and
    // more rows and inputs than one block of sums and depth holds.
    const Case cases[]
        = { { 1, 70, 33 }, { 13, 50, 64 }, { 9, 16, 7 }, { 20, 129, 130 }, { 1, 1, 1 }, { 100, 40, 601 } };
    for (const Int8Instructions set : sets) {
        Platform::Tensor::limitInt8Instructions(set);
        if (Platform::Tensor::int8Instructions() != set)
            continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                << "set " << int(set) << " rows " << c.rows << " outputs " << c.outputs << " inputs " << c.inputs);
            const auto w = randomValues(std::size_t(c.outputs * c.inputs), 7, 0.5f);
            const auto x = randomValues(std::size_t(c.rows * c.inputs), 11, 2.0f);
            const auto bias = randomValues(std::size_t(c.outputs), 13, 1.0f);
            const auto expected = product(x, w, bias, c.rows, c.outputs, c.inputs);
            const Int8Matrix matrix = Int8Matrix::quantize(w.data(), c.outputs, c.inputs);
            Int8Rows codes;
            codes.reshape(c.rows, c.inputs);
            codes.quantize(x.data(), c.inputs, 0, c.rows);
            // Written in two output ranges, the second accumulating onto a prefilled value.
            const std::int64_t split = c.outputs > 16 ? 16 : c.outputs;
            std::vector<float> y(std::size_t(c.rows * c.outputs), 1.0f);
            matrix.multiply(codes, 0, c.rows, 0, split, bias.data(), y.data(), c.outputs, false);
            if (split < c.outputs)
                matrix.multiply(codes, 0, c.rows, split, c.outputs, bias.data(), y.data(), c.outputs, true);
            // Each product term errs by at most half a step of each code: |x| |w| (1/254 + 1/254).
            const double bound = double(c.inputs) * 2.0 * 0.5 * (2.0 / 254 + 0.5 / 254) + 1e-4;
            for (std::int64_t r = 0; r < c.rows; ++r)
                for (std::int64_t j = 0; j < c.outputs; ++j) {
                    const double extra = j >= split ? 1.0 : 0.0;
                    ASSERT_NEAR(
                        y[std::size_t(r * c.outputs + j)], expected[std::size_t(r * c.outputs + j)] + extra, bound)
                        << "row " << r << " output " << j;
                }
        }
    }
}

TEST(Int8Products, unsignedCodesWithOffsetsAreReencodedExactly)
{
    const auto sets = availableSets();
    if (sets.empty()) {
        // Without 8-bit dot products the networks must learn to stay on float32.
        EXPECT_EQ(Platform::Tensor::int8Instructions(), Int8Instructions::none);
        return;
    }
    const std::int64_t outputs = 37, inputs = 21, rows = 10;
    std::vector<std::uint8_t> codes(std::size_t(outputs * inputs));
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = std::uint8_t((i * 37 + 11) % 256);
    const auto scales = randomValues(std::size_t(outputs), 3, 0.01f);
    const auto offsets = randomValues(std::size_t(outputs), 5, 1.0f);
    std::vector<float> w(codes.size());
    for (std::int64_t j = 0; j < outputs; ++j)
        for (std::int64_t k = 0; k < inputs; ++k)
            w[std::size_t(j * inputs + k)]
                = float(codes[std::size_t(j * inputs + k)]) * scales[std::size_t(j)] + offsets[std::size_t(j)];
    const Int8Matrix matrix = Int8Matrix::fromCodes(codes.data(), scales.data(), offsets.data(), outputs, inputs);
    std::vector<float> row(static_cast<std::size_t>(inputs));
    for (std::int64_t j = 0; j < outputs; ++j) {
        matrix.row(j, row.data());
        for (std::int64_t k = 0; k < inputs; ++k)
            ASSERT_NEAR(row[std::size_t(k)], w[std::size_t(j * inputs + k)], 1e-5) << j << " " << k;
    }
    // Activations exactly on the code grid (each row spans [-1, 1] in 255 steps), so only float rounding
    // remains.
    std::vector<float> x(std::size_t(rows * inputs));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = -1.0f + float(i * 29 % 256) * (2.0f / 255.0f);
    for (std::int64_t r = 0; r < rows; ++r) {
        x[std::size_t(r * inputs)] = -1.0f;
        x[std::size_t(r * inputs + 1)] = 1.0f;
    }
    const std::vector<float> zero(std::size_t(outputs), 0.0f);
    const auto expected = product(x, w, zero, rows, outputs, inputs);
    Restore restore;
    for (const Int8Instructions set : sets) {
        SCOPED_TRACE(Tavrin::Testing::kernelName(set));
        Platform::Tensor::limitInt8Instructions(set);
        Int8Rows activations;
        activations.reshape(rows, inputs);
        activations.quantize(x.data(), inputs, 0, rows);
        std::vector<float> y(std::size_t(rows * outputs));
        matrix.multiply(activations, 0, rows, 0, outputs, nullptr, y.data(), outputs, false);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], expected[i], 1e-4 * (1.0 + std::abs(expected[i]))) << i;
        // One row of float activations: exact too, for every output range the decoder splits into.
        for (std::int64_t r = 0; r < rows; ++r) {
            std::vector<float> one(std::size_t(outputs), 0.5f);
            matrix.multiplyVector(x.data() + r * inputs, 0, 32, nullptr, one.data(), false);
            matrix.multiplyVector(x.data() + r * inputs, 32, outputs, zero.data(), one.data(), true);
            for (std::int64_t j = 0; j < outputs; ++j) {
                const double want = expected[std::size_t(r * outputs + j)] + (j >= 32 ? 0.5 : 0.0);
                ASSERT_NEAR(one[std::size_t(j)], want, 1e-4 * (1.0 + std::abs(want))) << r << " " << j;
            }
        }
    }
}

TEST(Int8Products, everyKernelFamilyGivesTheBestFamilysResultsAcrossShapes)
{
    const auto sets = availableSets();
    if (sets.size() < 2)
        GTEST_SKIP() << "one kernel family only";
    Restore restore;
    struct Case {
        std::int64_t rows, outputs, inputs;
    };
    // Odd rows and outputs (partial tiles and panels), inputs off a multiple of four, one row (the single-row
    // tiles), and more rows and inputs than one block of sums and of depth.
    const Case cases[] = { { 1, 70, 33 }, { 1, 17, 5 }, { 3, 1, 3 }, { 7, 33, 9 }, { 13, 50, 64 }, { 20, 129, 130 },
        { 97, 48, 515 }, { 200, 31, 1027 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rows " << c.rows << " outputs " << c.outputs << " inputs " << c.inputs);
        const auto w = randomValues(std::size_t(c.outputs * c.inputs), 17, 0.5f);
        const auto x = randomValues(std::size_t(c.rows * c.inputs), 19, 3.0f);
        const auto bias = randomValues(std::size_t(c.outputs), 23, 1.0f);
        const Int8Matrix matrix = Int8Matrix::quantize(w.data(), c.outputs, c.inputs);
        std::vector<std::vector<float>> results;
        for (const Int8Instructions set : sets) {
            Platform::Tensor::limitInt8Instructions(set);
            Int8Rows codes;
            codes.reshape(c.rows, c.inputs);
            codes.quantize(x.data(), c.inputs, 0, c.rows);
            std::vector<float> y(std::size_t(c.rows * c.outputs));
            matrix.multiply(codes, 0, c.rows, 0, c.outputs, bias.data(), y.data(), c.outputs, false);
            results.push_back(std::move(y));
        }
        // The integer sums are equal; only the float scaling may round differently (a few units in the last place).
        for (std::size_t k = 1; k < sets.size(); ++k)
            for (std::size_t i = 0; i < results[0].size(); ++i)
                ASSERT_NEAR(results[k][i], results[0][i], 1e-5 * (1.0 + std::abs(results[0][i])))
                    << Tavrin::Testing::kernelName(sets[k]) << " element " << i;
    }
}

TEST(Int8Products, largestCodesAgainstPairsOfLargeSameSignedWeightsDoNotSaturate)
{
    // Activation codes of 255 against neighbouring weights of -128 (and of 127): pairs of byte products reach
    // 65,280 in magnitude, past a 16-bit sum. Every family must still give the exact product.
    const std::int64_t outputs = 20, inputs = 67, rows = 5;
    std::vector<std::uint8_t> codes(std::size_t(outputs * inputs));
    for (std::int64_t j = 0; j < outputs; ++j)
        for (std::int64_t k = 0; k < inputs; ++k)
            codes[std::size_t(j * inputs + k)] = (j % 2 == 0) == (k < 40) ? 0 : 255;
    const std::vector<float> scales(std::size_t(outputs), 0.01f), offsets(std::size_t(outputs), -1.28f);
    const Int8Matrix matrix = Int8Matrix::fromCodes(codes.data(), scales.data(), offsets.data(), outputs, inputs);
    std::vector<float> w(codes.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = float(codes[i]) * 0.01f - 1.28f;
    // Rows at the top of their range but for one input at the bottom, so nearly every code is 255.
    std::vector<float> x(std::size_t(rows * inputs), 2.0f);
    for (std::int64_t r = 0; r < rows; ++r)
        x[std::size_t(r * inputs + r)] = -0.55f;
    const std::vector<float> zero(std::size_t(outputs), 0.0f);
    const auto expected = product(x, w, zero, rows, outputs, inputs);
    Restore restore;
    for (const Int8Instructions set : availableSets()) {
        SCOPED_TRACE(Tavrin::Testing::kernelName(set));
        Platform::Tensor::limitInt8Instructions(set);
        Int8Rows activations;
        activations.reshape(rows, inputs);
        activations.quantize(x.data(), inputs, 0, rows);
        std::vector<float> y(std::size_t(rows * outputs));
        matrix.multiply(activations, 0, rows, 0, outputs, nullptr, y.data(), outputs, false);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR(y[i], expected[i], 1e-4 * (1.0 + std::abs(expected[i]))) << i;
    }
}

TEST(Int8Products, theSettingNamesEachFamilyAndAForcedFamilyNeverRisesAboveTheProcessor)
{
    using Platform::Tensor::int8InstructionsNamed;
    const std::pair<const char*, std::optional<Int8Instructions>> names[]
        = { { "avx512vnni", Int8Instructions::avx512Vnni }, { "vnni", Int8Instructions::avxVnni },
              { "avx2", Int8Instructions::avx2 }, { "float32", Int8Instructions::none }, { "AVX2", std::nullopt },
              { "", std::nullopt }, { "sse", std::nullopt } };
    for (const auto& [name, family] : names)
        EXPECT_EQ(int8InstructionsNamed(name), family) << name;

    Restore restore;
    Platform::Tensor::limitInt8Instructions(Int8Instructions::none);
    EXPECT_EQ(Platform::Tensor::int8Instructions(), Int8Instructions::none);
    EXPECT_FALSE(Platform::Tensor::avx512KernelsAllowed());
    Platform::Tensor::limitInt8Instructions(Int8Instructions::avx2);
    EXPECT_LE(int(Platform::Tensor::int8Instructions()), int(Int8Instructions::avx2));
    EXPECT_FALSE(Platform::Tensor::avx512KernelsAllowed());
}
