// ReLU.h - activation layer max(x, 0); no parameters.
#pragma once

#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/nn/Module.h"

namespace Platform::Tensor::nn {

class ReLU : public Module {
public:
    ReLU() = default;
    Tensor operator()(const Tensor& x) const { return relu(x); }
};

} // namespace Platform::Tensor::nn
