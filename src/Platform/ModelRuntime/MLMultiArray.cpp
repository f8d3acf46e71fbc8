// MLMultiArray.cpp - dense multi-array storage and element conversions.
#include "Platform/ModelRuntime/MLMultiArray.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Portability.h"
#include "Platform/ModelRuntime/MLModelError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Platform::ModelRuntime {

namespace {

    // Stores a multi-array as one flat vector of its element type, and reaches elements through
    // strides that may leave padding between rows. The constructors check shape and strides before
    // sizing the storage, and allocate() picks the vector type that matches m_dataType, on which
    // the typed accessors rely. Bulk reads, writes and conversions take a fast path over the whole
    // vector when the layout is dense; otherwise forEachElement() maps each row-major position to
    // its storage offset. Float is the common exchange type, with half-precision conversion done
    // by hardware where the processor supports it.
    std::int32_t toInt32(float value)
    {
        // NaN compares false with both limits below and would reach the cast, which is undefined
        // for it.
        if (std::isnan(value))
            return 0;
        // The limit is 2^31 because the largest int32, 2147483647, has no exact float. The next
        // float below 2^31 is 2147483520, which still fits.
        if (value >= 2147483648.0f)
            return std::numeric_limits<std::int32_t>::max();
        // Strictly less, since -2^31 is exact in both types and may go through the cast.
        if (value < -2147483648.0f)
            return std::numeric_limits<std::int32_t>::min();
        // Truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        return static_cast<std::int32_t>(value);
    }

    // Whole-array conversions between float and half precision. Without hardware help every element is a
    // library call (software rounding), which dominates the cost of small predictions; the F16C
    // instructions convert eight at a time with the same round-to-nearest-even and the same NaN and
    // infinity handling. Chosen at run time so the build stays generic.
    void halvesFromFloatsScalar(const float* in, Foundation::Half* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<Foundation::Half>(in[i]);
    }

    void floatsFromHalvesScalar(const Foundation::Half* in, float* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(in[i]);
    }

#if defined(__x86_64__)
    // The target attribute enables these instructions for this function alone. On a processor
    // without them the call would fault, so it must be reached through the hasF16C() test.
    __attribute__((target("f16c,avx"))) void halvesFromFloatsF16C(
        const float* in, Foundation::Half* out, std::size_t count)
    {
        std::size_t i = 0;
        // Whole blocks only: for count 19 the loop handles 0 to 15 and leaves i at 16, with three
        // elements for the tail. The unaligned load and store are needed because the caller's
        // pointers carry no alignment promise.
        for (; i + 8 <= count; i += 8) {
            const __m128i halves
                = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), halves);
        }
        if (i < count) {
            // The tail through a zero-padded block, so every element takes the same instruction.
            float block[8] = {};
            std::copy(in + i, in + count, block);
            alignas(16) Foundation::Half halves[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(halves),
                _mm256_cvtps_ph(_mm256_loadu_ps(block), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
            // Copies back just the real elements, three in the example of 19, so nothing is
            // written past the end of `out`.
            std::copy(halves, halves + (count - i), out + i);
        }
    }

    __attribute__((target("f16c,avx"))) void floatsFromHalvesF16C(
        const Foundation::Half* in, float* out, std::size_t count)
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
        if (i < count) {
            // The aligned load below requires a 16-byte boundary, hence alignas. The padding also
            // keeps the load from reading past the end of `in`.
            alignas(16) Foundation::Half block[8] = {};
            std::copy(in + i, in + count, block);
            float floats[8];
            _mm256_storeu_ps(floats, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(block))));
            std::copy(floats, floats + (count - i), out + i);
        }
    }

    bool hasF16C()
    {
        // A function-local static is initialised once, even with several threads calling, so the
        // processor is queried a single time.
        static const bool supported = Foundation::cpuSupportsF16C();
        return supported;
    }
#endif

    // Picks the implementation for each call; on other processors than x86-64 only the scalar loop
    // is compiled.
    void halvesFromFloats(const float* in, Foundation::Half* out, std::size_t count)
    {
#if defined(__x86_64__)
        if (hasF16C())
            return halvesFromFloatsF16C(in, out, count);
#endif
        halvesFromFloatsScalar(in, out, count);
    }

    void floatsFromHalves(const Foundation::Half* in, float* out, std::size_t count)
    {
#if defined(__x86_64__)
        if (hasF16C())
            return floatsFromHalvesF16C(in, out, count);
#endif
        floatsFromHalvesScalar(in, out, count);
    }

} // namespace

MLMultiArray::MLMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType)
    : m_shape(std::move(shape))
    , m_dataType(dataType)
{
    if (m_shape.empty())
        throw MLModelError(MLModelError::Kind::generic, "A multi-array needs at least one dimension");
    std::int64_t count = 1;
    for (std::int64_t dimension : m_shape) {
        if (dimension < 1)
            throw MLModelError(MLModelError::Kind::generic,
                "Multi-array shape " + describeShape(m_shape) + " has a dimension below 1");
        // Dividing the limit avoids the overflow that multiplying first could cause. With a limit
        // of 100 and a count of 30 so far, a dimension of 4 is refused because 100 / 30 is 3.
        if (dimension > maxElementCount / count)
            throw MLModelError(MLModelError::Kind::generic,
                "Multi-array shape " + describeShape(m_shape) + " holds too many elements");
        count *= dimension;
    }
    m_count = static_cast<std::size_t>(count);
    m_storageCount = m_count;
    m_strides.assign(m_shape.size(), 1);
    // Row-major strides, built from the innermost axis outwards: shape [2, 3, 4] gives [12, 4, 1].
    for (std::size_t i = m_shape.size() - 1; i > 0; --i)
        m_strides[i - 1] = m_strides[i] * m_shape[i];
    allocate();
}

// Delegates first, so the shape is already known to be non-empty with every dimension at least 1;
// the division by m_shape[i] below depends on that.
MLMultiArray::MLMultiArray(
    std::vector<std::int64_t> shape, MLMultiArrayDataType dataType, std::vector<std::int64_t> strides)
    : MLMultiArray(shape, dataType)
{
    const std::string what = "Multi-array strides " + describeShape(strides) + " for shape " + describeShape(m_shape);
    if (strides.size() != m_shape.size())
        throw MLModelError(MLModelError::Kind::generic, what + " differ in rank");
    // Each stride must step over the whole block inside it, so no two elements share storage.
    std::int64_t inner = 1;
    // Shape [2, 3] with strides [4, 1] passes: the inner axis spans 3, the outer stride 4 is at
    // least 3, and the total becomes 8 storage slots for 6 elements. An outer stride of 2 would be
    // refused as overlapping.
    for (std::size_t i = m_shape.size(); i-- > 0;) {
        if (strides[i] < inner)
            throw MLModelError(MLModelError::Kind::generic, what + " overlap");
        if (strides[i] > maxElementCount / m_shape[i])
            throw MLModelError(MLModelError::Kind::generic, what + " hold too many elements");
        inner = strides[i] * m_shape[i];
    }
    m_strides = std::move(strides);
    // After the loop `inner` is the outermost stride times its extent, so the padding behind the
    // last row is counted as well.
    m_storageCount = static_cast<std::size_t>(inner);
    // Replaces the dense storage the delegated constructor made, which may be too small for the
    // padded layout.
    allocate();
}

// Keeps the variant's alternative in step with m_dataType, which every std::get in this file
// depends on. Earlier contents are discarded and all slots, padding included, start at zero.
void MLMultiArray::allocate()
{
    switch (m_dataType) {
    case MLMultiArrayDataType::float16:
        m_storage = std::vector<Foundation::Half>(m_storageCount, Foundation::Half(0));
        break;
    case MLMultiArrayDataType::float32:
        m_storage = std::vector<float>(m_storageCount, 0.0f);
        break;
    case MLMultiArrayDataType::int32:
        m_storage = std::vector<std::int32_t>(m_storageCount, 0);
        break;
    }
}

// Calls `visit` with the row-major position and the storage offset of each element, skipping
// padding. Shape [2, 3] with strides [4, 1] yields offsets 0, 1, 2, 4, 5, 6 for positions 0 to 5.
template <class Visit> void MLMultiArray::forEachElement(Visit visit) const
{
    std::vector<std::int64_t> index(m_shape.size(), 0);
    std::int64_t offset = 0;
    for (std::size_t position = 0; position < m_count; ++position) {
        visit(position, static_cast<std::size_t>(offset));
        // Odometer step over the index, carrying into outer dimensions.
        for (std::size_t axis = m_shape.size(); axis-- > 0;) {
            offset += m_strides[axis];
            if (++index[axis] < m_shape[axis])
                break;
            // Takes back the full run along this axis before the next outer one advances. In the
            // [2, 3] example, offset 2 goes to 3, back to 0, then to 4 by the outer stride.
            offset -= m_strides[axis] * m_shape[axis];
            index[axis] = 0;
        }
    }
}

std::string MLMultiArray::describeShape(std::span<const std::int64_t> shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

// Gives a storage offset, not a row-major position: with strides [4, 1], indices [1, 2] give 6,
// while the element is the sixth, at position 5. The result suits floatValue() and the typed
// spans.
std::size_t MLMultiArray::linearIndex(std::span<const std::int64_t> indices) const
{
    TAVRIN_INVARIANT(indices.size() == m_shape.size(), "MLMultiArray::linearIndex: wrong number of indices");
    std::int64_t index = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        TAVRIN_INVARIANT(indices[i] >= 0 && indices[i] < m_shape[i], "MLMultiArray::linearIndex: index out of range");
        index += indices[i] * m_strides[i];
    }
    return static_cast<std::size_t>(index);
}

// `index` counts storage slots, so padding can be read too. Int32 values beyond 2^24 in magnitude
// may be rounded on the way to float.
float MLMultiArray::floatValue(std::size_t index) const
{
    TAVRIN_INVARIANT(index < m_storageCount, "MLMultiArray::floatValue: index out of range");
    return std::visit([index](const auto& values) { return static_cast<float>(values[index]); }, m_storage);
}

void MLMultiArray::setFloatValue(std::size_t index, float value)
{
    TAVRIN_INVARIANT(index < m_storageCount, "MLMultiArray::setFloatValue: index out of range");
    switch (m_dataType) {
    case MLMultiArrayDataType::float16:
        std::get<std::vector<Foundation::Half>>(m_storage)[index] = static_cast<Foundation::Half>(value);
        return;
    case MLMultiArrayDataType::float32:
        std::get<std::vector<float>>(m_storage)[index] = value;
        return;
    case MLMultiArrayDataType::int32:
        std::get<std::vector<std::int32_t>>(m_storage)[index] = toInt32(value);
        return;
    }
}

// Expects one value per element in row-major order, without padding, whatever the strides are.
void MLMultiArray::setFloatValues(std::span<const float> values)
{
    TAVRIN_INVARIANT(values.size() == m_count, "MLMultiArray::setFloatValues: element count differs");
    if (!isContiguous()) {
        // Padding slots keep their contents here, unlike in fill().
        forEachElement([&](std::size_t position, std::size_t offset) { setFloatValue(offset, values[position]); });
        return;
    }
    switch (m_dataType) {
    case MLMultiArrayDataType::float16:
        // Writing m_count elements straight into the storage is right only because the layout is
        // dense at this point.
        halvesFromFloats(values.data(), std::get<std::vector<Foundation::Half>>(m_storage).data(), m_count);
        return;
    case MLMultiArrayDataType::float32:
        std::copy(values.begin(), values.end(), std::get<std::vector<float>>(m_storage).begin());
        return;
    case MLMultiArrayDataType::int32:
        std::transform(values.begin(), values.end(), std::get<std::vector<std::int32_t>>(m_storage).begin(), toInt32);
        return;
    }
}

// The counterpart of setFloatValues(): the same row-major order, with padding left out.
std::vector<float> MLMultiArray::floatValues() const
{
    if (!isContiguous()) {
        std::vector<float> values(m_count);
        forEachElement([&](std::size_t position, std::size_t offset) { values[position] = floatValue(offset); });
        return values;
    }
    // With a dense layout the stored vector already is the result, so it is copied whole.
    if (m_dataType == MLMultiArrayDataType::float32)
        return std::get<std::vector<float>>(m_storage);
    std::vector<float> values(m_count);
    switch (m_dataType) {
    case MLMultiArrayDataType::float16:
        floatsFromHalves(std::get<std::vector<Foundation::Half>>(m_storage).data(), values.data(), m_count);
        break;
    case MLMultiArrayDataType::float32:
        // Float32 has returned above; the case is there so that the switch names every type.
        break;
    case MLMultiArrayDataType::int32: {
        const auto& stored = std::get<std::vector<std::int32_t>>(m_storage);
        std::transform(
            stored.begin(), stored.end(), values.begin(), [](std::int32_t v) { return static_cast<float>(v); });
        break;
    }
    }
    return values;
}

void MLMultiArray::fill(float value)
{
    if (m_count == 0)
        return;
    // Converted once, so every element holds exactly what setFloatValue would store.
    setFloatValue(0, value);
    // Copies the first slot over the whole storage, padding included. A non-zero m_count means the
    // storage has at least one slot, so begin() + 1 is valid.
    std::visit([](auto& values) { std::fill(values.begin() + 1, values.end(), values.front()); }, m_storage);
}

// Like the other typed accessors, this spans the whole storage. For a padded array it is longer
// than the element count and must be indexed through linearIndex() or the strides.
std::span<Foundation::Half> MLMultiArray::float16Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::float16, "MLMultiArray::float16Values: not a Float16 array");
    return std::get<std::vector<Foundation::Half>>(m_storage);
}

std::span<const Foundation::Half> MLMultiArray::float16Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::float16, "MLMultiArray::float16Values: not a Float16 array");
    return std::get<std::vector<Foundation::Half>>(m_storage);
}

std::span<float> MLMultiArray::float32Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::float32, "MLMultiArray::float32Values: not a Float32 array");
    return std::get<std::vector<float>>(m_storage);
}

std::span<const float> MLMultiArray::float32Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::float32, "MLMultiArray::float32Values: not a Float32 array");
    return std::get<std::vector<float>>(m_storage);
}

std::span<std::int32_t> MLMultiArray::int32Values()
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::int32, "MLMultiArray::int32Values: not an Int32 array");
    return std::get<std::vector<std::int32_t>>(m_storage);
}

std::span<const std::int32_t> MLMultiArray::int32Values() const
{
    TAVRIN_INVARIANT(m_dataType == MLMultiArrayDataType::int32, "MLMultiArray::int32Values: not an Int32 array");
    return std::get<std::vector<std::int32_t>>(m_storage);
}

// Untyped because the element type is known only at run time; the caller must read the memory
// according to dataType() and the strides.
const void* MLMultiArray::dataPointer() const
{
    return std::visit([](const auto& values) { return static_cast<const void*>(values.data()); }, m_storage);
}

void* MLMultiArray::mutableDataPointer()
{
    return std::visit([](auto& values) { return static_cast<void*>(values.data()); }, m_storage);
}

MLMultiArray MLMultiArray::converted(MLMultiArrayDataType dataType) const
{
    // The same type gives a plain copy that keeps any padding; a real conversion always returns a
    // dense array.
    if (dataType == m_dataType)
        return *this;
    MLMultiArray result(m_shape, dataType);
    if (!isContiguous()) {
        result.setFloatValues(floatValues());
    } else if (m_dataType == MLMultiArrayDataType::float32 && dataType == MLMultiArrayDataType::float16) {
        // The two float and half pairs convert directly between the storages, without the
        // temporary float vector the general path needs.
        halvesFromFloats(float32Values().data(), result.float16Values().data(), m_count);
    } else if (m_dataType == MLMultiArrayDataType::float16 && dataType == MLMultiArrayDataType::float32) {
        floatsFromHalves(float16Values().data(), result.float32Values().data(), m_count);
    } else {
        // Through float, as setFloatValue converts (Int32 to Float16 rounds twice, like one element would).
        result.setFloatValues(floatValues());
    }
    return result;
}

// Changes the layout alone: shape, element type and values stay the same.
MLMultiArray MLMultiArray::contiguous() const
{
    if (isContiguous())
        return *this;
    MLMultiArray result(m_shape, m_dataType);
    std::visit(
        [&](const auto& source) {
            using Element = typename std::decay_t<decltype(source)>::value_type;
            // Both arrays have the same element type, so std::get finds its alternative and values
            // are copied exactly. Going through float would turn the int32 value 16777217 into
            // 16777216.
            auto& target = std::get<std::vector<Element>>(result.m_storage);
            forEachElement([&](std::size_t position, std::size_t offset) { target[position] = source[offset]; });
        },
        m_storage);
    return result;
}

} // namespace Platform::ModelRuntime
