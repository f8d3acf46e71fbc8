// FlexibleShape.h - declared shapes whose extents may be flexible: -1 in model.json accepts any
// extent of at least 1 (a model built for several input lengths).
#pragma once

#include <cstdint>
#include <span>

namespace Platform::ModelRuntime {

// The declared extent that accepts any size.
inline constexpr std::int64_t kFlexibleExtent = -1;

// True when `actual` has as many axes as `declared` and every fixed extent is equal.
inline bool shapeMatches(std::span<const std::int64_t> declared, std::span<const std::int64_t> actual)
{
    if (declared.size() != actual.size())
        return false;
    for (std::size_t axis = 0; axis < declared.size(); ++axis) {
        if (declared[axis] == kFlexibleExtent ? actual[axis] < 1 : declared[axis] != actual[axis])
            return false;
    }
    return true;
}

} // namespace Platform::ModelRuntime
