// NetworksTestSupport.h - the tiny random-weight checkpoint and its reference outputs, and comparisons.
#pragma once

#include "Platform/Tensor/Safetensors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

namespace Tavrin::Testing {

inline std::filesystem::path tinyCheckpoint()
{
    return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures" / "parakeet" / "tiny-random";
}

inline Platform::Tensor::SafetensorsFile reference()
{
    return Platform::Tensor::Safetensors::load(tinyCheckpoint() / "reference.safetensors");
}

// max |got - want| / max |want|.
inline double relativeError(std::span<const float> got, std::span<const float> want)
{
    EXPECT_EQ(got.size(), want.size());
    double largest = 0, error = 0;
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        largest = std::max(largest, static_cast<double>(std::abs(want[i])));
        error = std::max(error, static_cast<double>(std::abs(got[i] - want[i])));
    }
    return largest > 0 ? error / largest : error;
}

} // namespace Tavrin::Testing
