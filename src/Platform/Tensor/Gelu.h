// Gelu.h - the Gaussian error linear unit x * (1 + erf(x / sqrt 2)) / 2 (the exact form, not the tanh fit).
//
// Any thread; callers may split a long run across threads.
#pragma once

#include <cstdint>

namespace Platform::Tensor {

// values[i] = gelu(values[i]) for i < count. Absolute error below 1e-7 * (1 + |x|).
void geluInPlace(float* values, std::int64_t count);

} // namespace Platform::Tensor
