// TensorTestSupport.h - comparisons and small fixtures shared by the tensor tests.
#pragma once

#include "Platform/Tensor/Random.h"
#include "Platform/Tensor/Tensor.h"

#include <gtest/gtest.h>

#include <vector>

namespace Tavrin::Testing {

inline void expectValues(
    const Platform::Tensor::Tensor& actual, const std::vector<float>& expected, float tolerance = 1e-5f)
{
    const auto values = actual.toFloats();
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], tolerance) << "at flat index " << i;
}

inline void expectClose(
    const Platform::Tensor::Tensor& actual, const Platform::Tensor::Tensor& expected, float tolerance)
{
    ASSERT_EQ(actual.shape(), expected.shape());
    expectValues(actual, expected.toFloats(), tolerance);
}

inline Platform::Tensor::Tensor randomTensor(const Platform::Tensor::Shape& shape, std::uint64_t seed)
{
    Platform::Tensor::RandomGenerator generator(seed);
    return Platform::Tensor::uniform(shape, -1.0f, 1.0f, generator);
}

} // namespace Tavrin::Testing
