// SiLU.h - activation layer x * sigmoid(x); no parameters.
#pragma once

#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/nn/Module.h"

namespace Platform::Tensor::nn {

class SiLU : public Module {
public:
    SiLU() = default;
    Tensor operator()(const Tensor& x) const { return silu(x); }
};

} // namespace Platform::Tensor::nn
