// Float16PixelBuffer.h - the layout of the one-component half-float surface behind a 16-bit float array.
//
// The desktop has no shared GPU surfaces, so the buffer is only its geometry: the multi-array over it
// is ordinary dense memory. The geometry is still decided here, so a shape that cannot back such a
// buffer is refused exactly where the engine expects the refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace CorvaneCore {

struct Float16PixelBuffer {
    // The last dimension.
    std::int64_t width = 0;
    // The product of all other dimensions (1 for a one-dimensional shape).
    std::int64_t height = 0;

    friend bool operator==(const Float16PixelBuffer&, const Float16PixelBuffer&) = default;
};

// The buffer for `shape`; none for an empty shape or one with a dimension below 1.
std::optional<Float16PixelBuffer> makeFloat16PixelBuffer(std::span<const std::int64_t> shape);

} // namespace CorvaneCore
