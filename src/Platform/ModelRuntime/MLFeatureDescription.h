// MLFeatureDescription.h - the declared name, shape(s) and element type of one model input or output.
#pragma once

#include "Platform/ModelRuntime/FlexibleShape.h"
#include "Platform/ModelRuntime/MLMultiArrayDataType.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::ModelRuntime {

struct MLFeatureDescription {
    std::string name;
    // The default shape; the only one unless enumeratedShapes lists more. A range dimension holds
    // flexibleExtent here and its bounds in `ranges`.
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;
    // Further shapes a flexible feature may take (for instance one per input length a network was
    // built for); empty for a feature of one fixed shape.
    std::vector<std::vector<std::int64_t>> enumeratedShapes = {};
    // The bounds of the range dimensions of `shape`, by ascending axis; the enumerated shapes are fixed.
    std::vector<ExtentRange> ranges = {};

    // True when `candidate` fits the default shape (within its ranges) or is one of the enumerated shapes.
    bool accepts(std::span<const std::int64_t> candidate) const
    {
        auto same
            = [candidate](const std::vector<std::int64_t>& declared) { return shapeMatches(declared, candidate); };
        return shapeMatches(shape, ranges, candidate)
            || std::any_of(enumeratedShapes.begin(), enumeratedShapes.end(), same);
    }
};

} // namespace Platform::ModelRuntime
