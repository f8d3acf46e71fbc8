// DecodingCache.h - the caches one window's decode hands back. A value whose copies share the arrays.
//
// Whoever holds a copy must not change an array while another decode reads it.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <memory>

namespace Ventriq {

struct DecodingCache {
    // Each may be absent (null).
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> keyCache {};
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> valueCache {};
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> alignmentWeights {};
};

} // namespace Ventriq
