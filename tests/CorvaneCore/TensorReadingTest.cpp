#include "CorvaneCore/TensorReading.h"

#include "CorvaneCore/TensorConversionError.h"

#include <gtest/gtest.h>

using namespace CorvaneCore;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::Tensor::DType;
using Platform::Tensor::Tensor;

TEST(TensorReading, floatReadsWidenHalfAndIntegerTensorsAndRefuseOtherTypes)
{
    const std::vector<float> values = { 0.5f, -2.0f };
    const Tensor floats = Tensor::fromVector(values, { 2 });
    EXPECT_EQ(toFloatArray(floats.astype(DType::f16)), (std::vector<float> { 0.5f, -2.0f }));
    EXPECT_EQ(toFloatArray(floats), (std::vector<float> { 0.5f, -2.0f }));
    EXPECT_EQ(readTensorLogProbsBlocking(floats.astype(DType::i32)), (std::vector<float> { 0.0f, -2.0f }));

    for (DType unsupported : { DType::bf16, DType::u8 }) {
        try {
            toFloatArray(floats.astype(unsupported));
            ADD_FAILURE() << "read a " << Platform::Tensor::dtypeName(unsupported) << " tensor";
        } catch (const TensorConversionError& error) {
            EXPECT_EQ(
                error.what(), "Unsupported scalar type: " + std::string(Platform::Tensor::dtypeName(unsupported)));
        }
        EXPECT_THROW(toMLMultiArray(floats.astype(unsupported)), TensorConversionError);
    }
}

TEST(TensorReading, tokenIdsAndMultiArraysKeepTheTensorsOrderShapeAndType)
{
    const std::vector<std::int32_t> ids = { 50257, 7, -1, 2147483647 };
    const Tensor tokens = Tensor::fromVector(ids, { 2, 2 });
    EXPECT_EQ(readTensorScalarsBlocking(tokens), (std::vector<std::int64_t> { 50257, 7, -1, 2147483647 }));

    struct Case {
        DType dtype;
        MLMultiArrayDataType dataType;
    };
    const Case cases[] = {
        { DType::f32, MLMultiArrayDataType::float32 },
        { DType::f16, MLMultiArrayDataType::float16 },
        { DType::i32, MLMultiArrayDataType::int32 },
    };
    const std::vector<float> values = { 1.5f, -3.0f, 0.25f, 8.0f, 0.0f, -0.5f };
    for (const Case& c : cases) {
        const Tensor tensor = Tensor::fromVector(values, { 1, 2, 3 }).astype(c.dtype);
        const auto array = readTensorMultiArrayBlocking(tensor);
        EXPECT_EQ(array.shape(), (std::vector<std::int64_t> { 1, 2, 3 }));
        EXPECT_EQ(array.dataType(), c.dataType);
        EXPECT_EQ(array.floatValues(), tensor.toFloats());
    }
}
