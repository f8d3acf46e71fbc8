// FlexibleShape.h - declared shapes whose extents may be flexible: -1 in model.json accepts any
// extent of at least 1, a range [lower, upper] any extent between its bounds (a model built for
// several input lengths).
#pragma once

#include <cstdint>
#include <span>

namespace Platform::ModelRuntime {

// The declared extent that accepts any size.
inline constexpr std::int64_t flexibleExtent = -1;

// A range dimension: the extent of axis `axis` lies in [lower, upper]. The declared shape holds
// flexibleExtent on that axis.
struct ExtentRange {
    std::size_t axis = 0;
    std::int64_t lower = 1;
    std::int64_t upper = 1;

    bool contains(std::int64_t extent) const { return extent >= lower && extent <= upper; }
    friend bool operator==(const ExtentRange&, const ExtentRange&) = default;
};

// True when `actual` has as many axes as `declared` and every fixed extent is equal.
inline bool shapeMatches(std::span<const std::int64_t> declared, std::span<const std::int64_t> actual)
{
    if (declared.size() != actual.size())
        return false;
    for (std::size_t axis = 0; axis < declared.size(); ++axis) {
        if (declared[axis] == flexibleExtent ? actual[axis] < 1 : declared[axis] != actual[axis])
            return false;
    }
    return true;
}

// As above, and every ranged axis of `actual` lies within its range.
inline bool shapeMatches(
    std::span<const std::int64_t> declared, std::span<const ExtentRange> ranges, std::span<const std::int64_t> actual)
{
    if (!shapeMatches(declared, actual))
        return false;
    for (const ExtentRange& range : ranges) {
        if (range.axis >= actual.size() || !range.contains(actual[range.axis]))
            return false;
    }
    return true;
}

} // namespace Platform::ModelRuntime
