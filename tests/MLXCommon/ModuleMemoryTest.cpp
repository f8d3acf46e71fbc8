// ModuleMemoryTest.cpp - parameter byte counts and releasing parameters.
#include "MLXCommon/ModuleMemory.h"

#include "MLXCommon/LSTMStack.h"
#include "Platform/Tensor/nn/ReLU.h"

#include <gtest/gtest.h>

using namespace MLXCommon;
using namespace Platform::Tensor;

namespace {
class Holder : public nn::Module {
public:
    explicit Holder(DType dtype)
    {
        registerParameter("table", Tensor::zeros({ 4, 8 }, dtype));
        registerModule("child", std::make_shared<nn::ReLU>());
    }
};
} // namespace

TEST(ModuleMemory, countsBytesOfEveryParameterFrozenOrNot)
{
    EXPECT_EQ(parameterMemoryBytes(nn::ReLU()), 0);
    EXPECT_EQ(parameterMemoryBytes(Holder(DType::f32)), 128);
    Holder half(DType::bf16);
    half.freeze();
    EXPECT_EQ(parameterMemoryBytes(half), 64);
    const LSTMStack stack({ std::make_shared<LSTMLayer>(3, 2), std::make_shared<LSTMLayer>(4, 2) });
    // Wx [8, in], Wh [8, 2], bias [8] per layer, 4 bytes each.
    EXPECT_EQ(parameterMemoryBytes(stack), 4 * ((8 * 3 + 16 + 8) + (8 * 4 + 16 + 8)));
}

TEST(ModuleMemory, releasingLeavesEmptyParametersAndZeroBytes)
{
    LSTMStack stack({ std::make_shared<LSTMLayer>(3, 2) });
    const Tensor kept = stack.layers()[0]->wx();
    releaseParameters(stack);
    EXPECT_EQ(parameterMemoryBytes(stack), 0);
    EXPECT_EQ(stack.layers()[0]->wx().shape(), (Shape { 0 }));
    EXPECT_EQ(stack.parameters().size(), 3u);
    // A copy held elsewhere is unaffected.
    EXPECT_EQ(kept.shape(), (Shape { 8, 3 }));
    nn::ReLU none;
    releaseParameters(none);
    EXPECT_EQ(parameterMemoryBytes(none), 0);
}
