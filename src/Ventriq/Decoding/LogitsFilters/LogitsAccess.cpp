// LogitsAccess.cpp - strided reads and minus-infinity writes on one row of logits.
#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/HalfPrecision.h"
#include "CorvaneCore/MultiArrayUtilities.h"

#include <limits>

using CorvaneCore::fill;
using CorvaneCore::fillLastAxis;

namespace Ventriq::detail {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    // Reads a row of logits into floats and overwrites chosen entries with one shared
    // half-precision minus infinity. The filters prepare [0, 0, id] lists and pass them to
    // forbidIndexes, which drops ids past the row's end before filling. Reading takes offsets from
    // the last stride, because neighbouring ids need not be neighbours in storage.
    constexpr _Float16 forbiddenLogit = _Float16(-std::numeric_limits<float>::infinity());

} // namespace

void readLastAxis(const MLMultiArray& logits, std::vector<float>& values)
{
    TAVRIN_INVARIANT(!logits.shape().empty(), "readLastAxis: logits without dimensions");
    const auto count = static_cast<std::size_t>(logits.shape().back());
    const auto stride = static_cast<std::size_t>(logits.strides().back());
    values.resize(count);
    if (logits.dataType() == MLMultiArrayDataType::float16) {
        const auto storage = logits.float16Values();
        // The bulk conversion is given no stride, so it fits only adjacent values; with stride 2,
        // id 3 sits at storage[6] and needs the loop below.
        if (stride == 1) {
            Platform::Tensor::halfToFloat(storage.data(), values.data(), std::int64_t(count));
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            values[i] = float(storage[i * stride]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        values[i] = logits.floatValue(i * stride);
}

void forbidIndexes(MLMultiArray& logits, const std::vector<std::vector<std::int64_t>>& indexes, std::int64_t largestId)
{
    const std::int64_t width = logits.shape().back();
    // A bound below the width proves that every id fits, so the list is used without a copy. With
    // width 5, ids {2, 7} and bound 7, only 2 is kept. An understated bound would let ids past the
    // end reach fill.
    if (largestId < width) {
        fill(logits, indexes, forbiddenLogit);
        return;
    }
    std::vector<std::vector<std::int64_t>> inside;
    for (const auto& index : indexes) {
        if (index.back() < width)
            inside.push_back(index);
    }
    fill(logits, inside, forbiddenLogit);
}

void forbidRange(MLMultiArray& logits, std::int64_t lowerBound, std::int64_t upperBound)
{
    fillLastAxis(logits, lowerBound, upperBound, forbiddenLogit);
}

} // namespace Ventriq::detail
