// MultiArrayUtilities.cpp - creation, offsets and fills of multi-arrays.
#include "CorvaneCore/MultiArrayUtilities.h"

#include "Platform/Foundation/Invariant.h"
#include "CorvaneCore/Float16PixelBuffer.h"
#include "CorvaneCore/MLMultiArrayCreationError.h"

#include <algorithm>
#include <limits>

namespace CorvaneCore {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace detail {

    // Creates multi-arrays, turns an index into a storage position and writes values at chosen
    // places. Arrays are read and written through the typed view that matches their element type.
    // The indexed fills check each index against the shape and then use linearOffset(), which
    // checks nothing itself; fillLastAxis() clips its range instead and needs only the last
    // stride.
    MLMultiArray createMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    {
        // The pixel buffer is made only to see whether it can be; it is dropped at once and the
        // array is created separately below. Other types skip this test.
        if (dataType == MLMultiArrayDataType::float16 && !makeFloat16PixelBuffer(shape))
            throw MLMultiArrayCreationError(MLMultiArrayCreationError::Kind::pixelBufferFailed);
        return MLMultiArray(std::move(shape), dataType);
    }

    void fillContents(MLMultiArray& array, float value) { array.fill(value); }

} // namespace detail

MLMultiArray makeInt32MultiArray(std::span<const std::int64_t> tokens, std::size_t rank)
{
    // With rank 0 the shape would be empty, and back() on an empty vector is undefined.
    TAVRIN_INVARIANT(rank >= 1, "makeInt32MultiArray: a token array needs at least one dimension");
    // Three tokens with rank 2 give the shape [1, 3].
    std::vector<std::int64_t> shape(rank, 1);
    shape.back() = static_cast<std::int64_t>(tokens.size());
    MLMultiArray array(std::move(shape), MLMultiArrayDataType::int32);
    std::span<std::int32_t> values = array.int32Values();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Checked before the cast, which would otherwise turn 2147483648 into -2147483648 without
        // notice.
        TAVRIN_INVARIANT(tokens[i] >= std::numeric_limits<std::int32_t>::min()
                && tokens[i] <= std::numeric_limits<std::int32_t>::max(),
            "makeInt32MultiArray: token id outside 32 bits");
        values[i] = static_cast<std::int32_t>(tokens[i]);
    }
    return array;
}

std::int64_t linearOffset(const MLMultiArray& array, std::span<const std::int64_t> index,
    std::optional<std::span<const std::int64_t>> strides)
{
    const std::span<const std::int64_t> steps = strides ? *strides : std::span<const std::int64_t>(array.strides());
    // Stops at the shorter list. With strides [12, 4, 1], index [1, 2, 3] gives 12 + 8 + 3 = 23,
    // and index [1, 2] gives 20.
    const std::size_t count = std::min(index.size(), steps.size());
    std::int64_t offset = 0;
    for (std::size_t i = 0; i < count; ++i)
        offset += index[i] * steps[i];
    return offset;
}

namespace {

    // Element is deduced from both the storage and the value, so a mismatch between them does not
    // compile.
    template <class Element>
    void fillAtIndexes(MLMultiArray& array, std::span<Element> storage,
        std::span<const std::vector<std::int64_t>> indexes, Element value)
    {
        const std::vector<std::int64_t>& shape = array.shape();
        // Each index is checked and written before the next is looked at, so a bad one is noticed
        // only after the earlier ones are stored.
        for (const std::vector<std::int64_t>& index : indexes) {
            // Offsets come straight from the strides, so an index outside the shape would write
            // outside the storage.
            TAVRIN_INVARIANT(index.size() == shape.size(), "fill: index of the wrong rank");
            for (std::size_t axis = 0; axis < shape.size(); ++axis)
                TAVRIN_INVARIANT(index[axis] >= 0 && index[axis] < shape[axis], "fill: index out of range");
            storage[static_cast<std::size_t>(linearOffset(array, index))] = value;
        }
    }

} // namespace

void fill(MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes, _Float16 value)
{
    fillAtIndexes(array, array.float16Values(), indexes, value);
}

void fill(MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes, float value)
{
    // The value's type selects the overload and with it the view. A double literal such as 0.5 is
    // ambiguous and must be written 0.5f.
    fillAtIndexes(array, array.float32Values(), indexes, value);
}

void fill(MLMultiArray& array, std::span<const std::vector<std::int64_t>> indexes, std::int32_t value)
{
    fillAtIndexes(array, array.int32Values(), indexes, value);
}

void fillLastAxis(MLMultiArray& array, std::int64_t lowerBound, std::int64_t upperBound, _Float16 value)
{
    const std::vector<std::int64_t>& shape = array.shape();
    // Must come before strides()[2] and shape[2] are read. As the first two indexes can only be 0,
    // the offset reduces to i * stride.
    TAVRIN_INVARIANT(shape.size() == 3 && shape[0] == 1 && shape[1] == 1, "fillLastAxis: array is not [1, 1, N]");
    std::span<_Float16> storage = array.float16Values();
    const std::int64_t stride = array.strides()[2];
    // For N = 10, [-2, 4) writes positions 0 to 3, [8, 20) writes 8 and 9, and [6, 3) writes
    // nothing.
    const std::int64_t end = std::min(upperBound, shape[2]);
    for (std::int64_t i = std::max<std::int64_t>(lowerBound, 0); i < end; ++i)
        storage[static_cast<std::size_t>(i * stride)] = value;
}

} // namespace CorvaneCore
