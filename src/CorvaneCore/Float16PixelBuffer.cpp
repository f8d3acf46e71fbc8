// Float16PixelBuffer.cpp - the width and height of a half-float surface for a shape.
#include "CorvaneCore/Float16PixelBuffer.h"

#include "Platform/ModelRuntime/MLMultiArray.h"

namespace CorvaneCore {

std::optional<Float16PixelBuffer> makeFloat16PixelBuffer(std::span<const std::int64_t> shape)
{
    if (shape.empty())
        return std::nullopt;
    std::int64_t height = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A surface cannot have an empty or absurd side: refused before any memory is asked for.
        if (shape[i] < 1 || shape[i] > Platform::ModelRuntime::MLMultiArray::maxElementCount / height)
            return std::nullopt;
        if (i + 1 < shape.size())
            height *= shape[i];
    }
    return Float16PixelBuffer { shape.back(), height };
}

} // namespace CorvaneCore
