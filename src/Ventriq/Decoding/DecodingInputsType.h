// DecodingInputsType.h - what the decoding loop needs of its inputs: prompt, current token, cache length, reset.
#pragma once

#include "Platform/ModelRuntime/MLMultiArray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Ventriq {

class DecodingInputsType {
public:
    virtual ~DecodingInputsType() = default;

    virtual const std::vector<std::int64_t>& initialPrompt() const = 0;
    virtual void setInitialPrompt(std::vector<std::int64_t> prompt) = 0;
    virtual const std::shared_ptr<Platform::ModelRuntime::MLMultiArray>& inputIds() const = 0;
    virtual void setInputIds(std::shared_ptr<Platform::ModelRuntime::MLMultiArray> array) = 0;
    virtual const std::shared_ptr<Platform::ModelRuntime::MLMultiArray>& cacheLength() const = 0;
    virtual void setCacheLength(std::shared_ptr<Platform::ModelRuntime::MLMultiArray> array) = 0;
    // Rewinds the decoder state to `prefilledCacheSize` filled positions over `maxTokenContext` of them.
    virtual void reset(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext) = 0;
};

} // namespace Ventriq
