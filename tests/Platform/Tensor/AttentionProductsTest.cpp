// AttentionProductsTest.cpp - one query's attention products against double sums, on strided layouts.
#include "Platform/Tensor/AttentionProducts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Platform::Tensor;

TEST(AttentionProducts, scoresAndMixMatchDoubleSumsOnStridedRows)
{
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    struct Case {
        std::int64_t width, count, stride;
    };
    for (const Case c : { Case { 1, 1, 1 }, Case { 64, 224, 230 }, Case { 64, 1500, 1500 }, Case { 7, 13, 20 } }) {
        std::vector<float> query(c.width), keys(c.width * c.stride), weights(c.count), values(c.count * c.stride);
        for (auto* v : { &query, &keys, &weights, &values })
            for (float& x : *v)
                x = uniform(generator);
        weights[0] = 0.0f; // a masked position contributes nothing
        std::vector<float> scores(c.count), mixed(c.width);
        attentionScores(query.data(), c.width, keys.data(), c.stride, c.count, 0.125f, scores.data());
        attentionMix(weights.data(), c.count, values.data(), c.stride, c.width, mixed.data());
        for (std::int64_t t = 0; t < c.count; ++t) {
            double sum = 0;
            for (std::int64_t j = 0; j < c.width; ++j)
                sum += double(query[j]) * keys[j * c.stride + t];
            EXPECT_NEAR(scores[t], 0.125 * sum, 1e-5);
        }
        for (std::int64_t j = 0; j < c.width; ++j) {
            double sum = 0;
            for (std::int64_t t = 0; t < c.count; ++t)
                sum += double(weights[t]) * values[t * c.stride + j];
            EXPECT_NEAR(mixed[j], sum, 1e-4);
        }
    }
}
