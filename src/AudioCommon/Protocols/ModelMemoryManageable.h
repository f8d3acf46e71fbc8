// ModelMemoryManageable.h - a model whose weights can be released.
//
// Adopted by reference objects (held through std::shared_ptr); each adopter states its threading rules.
#pragma once

#include <cstdint>

namespace AudioCommon {

class ModelMemoryManageable {
public:
    virtual ~ModelMemoryManageable() = default;

    virtual bool isLoaded() const = 0;
    // Releases the weights; the model is not loaded afterwards.
    virtual void unload() = 0;
    // Bytes held by the model.
    virtual std::int64_t memoryFootprint() const = 0;
};

} // namespace AudioCommon
