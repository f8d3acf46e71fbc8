// Tensor.cpp - storage, creation, element access and shape operations.
#include "Platform/Tensor/Tensor.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/ElementConversion.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace Platform::Tensor {
namespace {

    // Keeps a tensor as a shape, an element type and a shared row-major byte buffer, and builds
    // creation, access and shape operations on that. reshape, expandDims and squeeze return a
    // tensor over the same buffer, while permute, slice and take copy elements into a fresh one.
    // Sharing stays invisible because mutableBytes copies a buffer with other owners before
    // handing out writable bytes; code here that writes through m_storage directly does so only on
    // a result it has just allocated.
    std::shared_ptr<std::vector<std::byte>> allocate(std::size_t bytes)
    {
        return std::make_shared<std::vector<std::byte>>(bytes);
    }

    bool isInteger(DType dtype) { return !isFloating(dtype); }

    // Widens one element to 64 bits, which holds both the i32 and the u32 range without loss. The
    // memcpy calls let p be unaligned.
    std::int64_t readInteger(DType dtype, const std::byte* p)
    {
        switch (dtype) {
        case DType::i32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case DType::u32: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case DType::u8:
            return static_cast<std::int64_t>(*p);
        case DType::boolean:
            // A stored byte of 7 also reads as 1, so integer conversions see just 0 or 1.
            return *p != std::byte { 0 } ? 1 : 0;
        case DType::f32:
        case DType::f16:
        case DType::bf16:
            break;
        }
        TAVRIN_INVARIANT(false, "Tensor: integer read of a floating type");
        return 0;
    }

    // Narrowing keeps the low bits instead of saturating: 300 written as u8 becomes 44, and -1 as
    // u32 becomes 4294967295.
    void writeInteger(DType dtype, std::byte* p, std::int64_t v)
    {
        switch (dtype) {
        case DType::i32: {
            const auto x = static_cast<std::int32_t>(v);
            std::memcpy(p, &x, 4);
            return;
        }
        case DType::u32: {
            const auto x = static_cast<std::uint32_t>(v);
            std::memcpy(p, &x, 4);
            return;
        }
        case DType::u8:
            *p = static_cast<std::byte>(v);
            return;
        // Tests the whole 64-bit value: 256 becomes 1, though its low byte is 0.
        case DType::boolean:
            *p = v != 0 ? std::byte { 1 } : std::byte { 0 };
            return;
        case DType::f32:
        case DType::f16:
        case DType::bf16:
            break;
        }
        TAVRIN_INVARIANT(false, "Tensor: integer write of a floating type");
    }

} // namespace

namespace Detail {
    void typeMismatch()
    {
        TAVRIN_INVARIANT(false, "Tensor: element type does not match the requested view");
        // Keeps the [[noreturn]] promise of the declaration without depending on how the macro
        // expands.
        std::abort();
    }
} // namespace Detail

// The product starts at 1, so a shape without axes counts one element (a scalar), while a zero
// extent makes the count 0.
std::int64_t elementCount(const Shape& shape)
{
    std::int64_t count = 1;
    for (std::int64_t extent : shape) {
        TAVRIN_INVARIANT(extent >= 0, "Tensor: negative extent in shape");
        // The multiplication happens inside the condition and stores into count, so the macro has
        // to evaluate its argument for the result to be right.
        TAVRIN_INVARIANT(!__builtin_mul_overflow(count, extent, &count), "Tensor: element count overflows");
    }
    return count;
}

// Goes through the allocating constructor so that m_storage points at an empty buffer and is not
// null; the methods dereference it unchecked.
Tensor::Tensor()
    : Tensor(Shape { 0 }, DType::f32)
{
}

// Members initialise in declaration order, so m_size must be computed from m_shape: the shape
// parameter has already been moved from. The vector value-initialises its bytes, which is what
// makes zeros() correct.
Tensor::Tensor(Shape shape, DType dtype)
    : m_shape(std::move(shape))
    , m_dtype(dtype)
    , m_size(elementCount(m_shape))
    , m_storage(allocate(static_cast<std::size_t>(m_size) * dtypeSize(dtype)))
{
}

// Adopts an existing buffer without copying it; the view-like operations use this.
Tensor::Tensor(Shape shape, DType dtype, std::shared_ptr<std::vector<std::byte>> storage)
    : m_shape(std::move(shape))
    , m_dtype(dtype)
    , m_size(elementCount(m_shape))
    , m_storage(std::move(storage))
{
    TAVRIN_INVARIANT(m_storage->size() == nbytes(), "Tensor: storage size does not match shape");
}

Tensor Tensor::zeros(Shape shape, DType dtype) { return Tensor(std::move(shape), dtype); }

Tensor Tensor::ones(Shape shape, DType dtype) { return full(std::move(shape), 1.0, dtype); }

// Encodes the value once and repeats its bytes. Integer types truncate toward zero, so 2.7 fills
// an i32 tensor with 2 and 0.5 fills a boolean one with 0; floating types round through float
// first.
Tensor Tensor::full(Shape shape, double value, DType dtype)
{
    Tensor result(std::move(shape), dtype);
    if (result.m_size == 0)
        return result;
    std::vector<std::byte> one(dtypeSize(dtype));
    const float f = static_cast<float>(value);
    if (isInteger(dtype))
        writeInteger(dtype, one.data(), static_cast<std::int64_t>(value));
    else
        Detail::convertFromFloat(dtype, &f, one.data(), 1);
    auto& bytes = *result.m_storage;
    for (std::size_t offset = 0; offset < bytes.size(); offset += one.size())
        std::memcpy(bytes.data() + offset, one.data(), one.size());
    return result;
}

Tensor Tensor::scalar(float value) { return fromVector(std::span<const float>(&value, 1), Shape {}); }

Tensor Tensor::fromVector(std::span<const float> values, Shape shape)
{
    return fromBytes(DType::f32, std::move(shape), std::as_bytes(values));
}

Tensor Tensor::fromVector(std::span<const std::int32_t> values, Shape shape)
{
    return fromBytes(DType::i32, std::move(shape), std::as_bytes(values));
}

Tensor Tensor::fromVector(std::span<const std::uint32_t> values, Shape shape)
{
    return fromBytes(DType::u32, std::move(shape), std::as_bytes(values));
}

Tensor Tensor::fromBytes(DType dtype, Shape shape, std::span<const std::byte> bytes)
{
    Tensor result(std::move(shape), dtype);
    // A shorter source would make the copy below read past its end, a longer one write past the
    // buffer.
    TAVRIN_INVARIANT(bytes.size() == result.nbytes(), "Tensor::fromBytes: byte count does not match shape");
    // An empty span may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (!bytes.empty())
        std::memcpy(result.m_storage->data(), bytes.data(), bytes.size());
    return result;
}

// A step pointing away from stop leaves count at 0 and gives an empty tensor.
Tensor Tensor::arange(std::int64_t start, std::int64_t stop, std::int64_t step, DType dtype)
{
    TAVRIN_INVARIANT(step != 0, "Tensor::arange: step is zero");
    std::int64_t count = 0;
    // Rounds up so a partial last step still yields an element: 0 to 10 by 3 gives (10 + 2) / 3 =
    // 4 elements, 0, 3, 6, 9. The negative case mirrors it: 10 to 0 by -3 gives 10, 7, 4, 1.
    if (step > 0 && stop > start)
        count = (stop - start + step - 1) / step;
    if (step < 0 && stop < start)
        count = (start - stop - step - 1) / -step;
    Tensor result(Shape { count }, dtype);
    std::byte* out = result.m_storage->data();
    const std::size_t width = dtypeSize(dtype);
    for (std::int64_t i = 0; i < count; ++i) {
        // Computed from the index in integers, so rounding in a floating type cannot build up
        // along the sequence.
        const std::int64_t v = start + i * step;
        if (isInteger(dtype)) {
            writeInteger(dtype, out + i * width, v);
        } else {
            const float f = static_cast<float>(v);
            Detail::convertFromFloat(dtype, &f, out + i * width, 1);
        }
    }
    return result;
}

// With three axes, -1 becomes 2 and -4 becomes -1, which stops the program. A 0-dimensional tensor
// has no valid axis at all.
int Tensor::normalizeAxis(int axis, int ndim)
{
    const int normalized = axis < 0 ? axis + ndim : axis;
    TAVRIN_INVARIANT(normalized >= 0 && normalized < ndim, "Tensor: axis out of range");
    return normalized;
}

std::int64_t Tensor::dim(int axis) const { return m_shape[static_cast<std::size_t>(normalizeAxis(axis, ndim()))]; }

// The span does not keep the buffer alive; it must not outlive the last tensor holding that
// buffer.
std::span<const std::byte> Tensor::bytes() const { return { m_storage->data(), m_storage->size() }; }

// Detaching replaces m_storage, so spans taken earlier keep viewing the old buffer. Copying the
// tensor after this call shares the buffer again, so ask for a new span before writing once a copy
// exists.
std::span<std::byte> Tensor::mutableBytes()
{
    if (m_storage.use_count() > 1)
        m_storage = std::make_shared<std::vector<std::byte>>(*m_storage);
    return { m_storage->data(), m_storage->size() };
}

std::vector<float> Tensor::toFloats() const
{
    std::vector<float> result(static_cast<std::size_t>(m_size));
    Detail::convertToFloat(m_dtype, m_storage->data(), result.data(), result.size());
    return result;
}

float Tensor::item() const
{
    // Tests the element count, not the number of axes, so shape [1, 1] is accepted as well as a
    // scalar.
    TAVRIN_INVARIANT(m_size == 1, "Tensor::item: tensor does not hold exactly one element");
    float value = 0;
    Detail::convertToFloat(m_dtype, m_storage->data(), &value, 1);
    return value;
}

Tensor Tensor::astype(DType dtype) const
{
    // Returns a copy that shares this tensor's buffer.
    if (dtype == m_dtype)
        return *this;
    Tensor result(m_shape, dtype);
    const std::size_t inWidth = dtypeSize(m_dtype);
    const std::size_t outWidth = dtypeSize(dtype);
    const std::byte* in = m_storage->data();
    std::byte* out = result.m_storage->data();
    // Integer pairs bypass float, which cannot hold every integer above 2^24: 16777217 would come
    // out as 16777216.
    if (isInteger(m_dtype) && isInteger(dtype)) {
        for (std::int64_t i = 0; i < m_size; ++i)
            writeInteger(dtype, out + i * outWidth, readInteger(m_dtype, in + i * inWidth));
        return result;
    }
    // Converts in blocks so a large tensor needs no second float copy.
    constexpr std::size_t block = 4096;
    float buffer[block];
    for (std::size_t done = 0; done < static_cast<std::size_t>(m_size); done += block) {
        // The last block may be short: 10000 elements convert as 4096, 4096 and 1808.
        const std::size_t n = std::min(block, static_cast<std::size_t>(m_size) - done);
        Detail::convertToFloat(m_dtype, in + done * inWidth, buffer, n);
        Detail::convertFromFloat(dtype, buffer, out + done * outWidth, n);
    }
    return result;
}

// Row-major order does not depend on the shape, so the result shares the buffer and no element
// moves. Six elements reshaped to [2, -1] give known = 2 and an inferred extent of 3.
Tensor Tensor::reshape(Shape shape) const
{
    int inferred = -1;
    std::int64_t known = 1;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == -1) {
            TAVRIN_INVARIANT(inferred < 0, "Tensor::reshape: more than one inferred extent");
            inferred = static_cast<int>(i);
        } else {
            TAVRIN_INVARIANT(shape[i] >= 0, "Tensor::reshape: negative extent");
            TAVRIN_INVARIANT(!__builtin_mul_overflow(known, shape[i], &known), "Tensor::reshape: shape overflows");
        }
    }
    if (inferred >= 0) {
        // The zero test must come first, as it guards the remainder and the division. With a known
        // product of 0, no single extent could be inferred anyway.
        TAVRIN_INVARIANT(known != 0 && m_size % known == 0, "Tensor::reshape: cannot infer extent");
        shape[static_cast<std::size_t>(inferred)] = m_size / known;
    }
    TAVRIN_INVARIANT(elementCount(shape) == m_size, "Tensor::reshape: element count differs");
    return Tensor(std::move(shape), m_dtype, m_storage);
}

Tensor Tensor::transpose() const
{
    std::vector<int> axes(m_shape.size());
    // Filling from the back gives {2, 1, 0} for three axes.
    std::iota(axes.rbegin(), axes.rend(), 0);
    return permute(std::move(axes));
}

Tensor Tensor::permute(std::vector<int> axes) const
{
    const int n = ndim();
    TAVRIN_INVARIANT(static_cast<int>(axes.size()) == n, "Tensor::permute: wrong number of axes");
    std::vector<bool> seen(axes.size(), false);
    for (int& axis : axes) {
        // Written back in place, since the indexing below needs non-negative axes. It also exposes
        // repeats: with two axes, {1, -1} becomes {1, 1} and is rejected.
        axis = normalizeAxis(axis, n);
        TAVRIN_INVARIANT(!seen[static_cast<std::size_t>(axis)], "Tensor::permute: repeated axis");
        seen[static_cast<std::size_t>(axis)] = true;
    }
    // Strides count elements, not bytes: shape [2, 3, 4] gives 12, 4, 1.
    std::vector<std::int64_t> inStrides(axes.size(), 1);
    for (int i = n - 2; i >= 0; --i)
        inStrides[i] = inStrides[i + 1] * m_shape[i + 1];
    Shape outShape(axes.size());
    std::vector<std::int64_t> strides(axes.size());
    for (int i = 0; i < n; ++i) {
        outShape[i] = m_shape[axes[i]];
        // Rearranged to follow the output axes: for [2, 3, 4] and axes {2, 0, 1}, the output shape
        // is [4, 2, 3] with strides 1, 12, 4.
        strides[i] = inStrides[axes[i]];
    }
    Tensor result(outShape, m_dtype);
    if (m_size == 0)
        return result;
    const std::size_t width = dtypeSize(m_dtype);
    const std::byte* in = m_storage->data();
    std::byte* out = result.m_storage->data();
    // Walks the output in order, keeping the matching input offset with an index counter.
    std::vector<std::int64_t> index(axes.size(), 0);
    std::int64_t inOffset = 0;
    for (std::int64_t o = 0; o < m_size; ++o) {
        std::memcpy(out + o * width, in + inOffset * width, width);
        // Advances like an odometer, last axis first. Transposing [2, 3] gives strides 1, 3 and
        // reads input offsets 0, 3, 1, 4, 2, 5. An axis that reaches its extent gives back the
        // distance it travelled, then the loop carries into the axis before it.
        for (int axis = n - 1; axis >= 0; --axis) {
            if (++index[axis] < outShape[axis]) {
                inOffset += strides[axis];
                break;
            }
            inOffset -= strides[axis] * (outShape[axis] - 1);
            index[axis] = 0;
        }
    }
    return result;
}

Tensor Tensor::swapAxes(int first, int second) const
{
    std::vector<int> axes(m_shape.size());
    std::iota(axes.begin(), axes.end(), 0);
    // Naming the same axis twice leaves the order as it was, though permute still copies the data.
    std::swap(axes[normalizeAxis(first, ndim())], axes[normalizeAxis(second, ndim())]);
    return permute(std::move(axes));
}

Tensor Tensor::expandDims(int axis) const
{
    // The result has one more axis, so ndim() + 1 positions are valid: for [2, 3], axis -1 becomes
    // 2 and gives [2, 3, 1].
    const int position = normalizeAxis(axis, ndim() + 1);
    Shape shape = m_shape;
    shape.insert(shape.begin() + position, 1);
    return Tensor(std::move(shape), m_dtype, m_storage);
}

Tensor Tensor::squeeze(int axis) const
{
    const int position = normalizeAxis(axis, ndim());
    // Dropping any other extent would change the element count and no longer match the shared
    // buffer.
    TAVRIN_INVARIANT(m_shape[position] == 1, "Tensor::squeeze: axis extent is not 1");
    Shape shape = m_shape;
    shape.erase(shape.begin() + position);
    return Tensor(std::move(shape), m_dtype, m_storage);
}

Tensor Tensor::slice(int axis, std::int64_t start, std::int64_t stop, std::int64_t step) const
{
    const int a = normalizeAxis(axis, ndim());
    const std::int64_t extent = m_shape[a];
    // Bounds are not clamped or counted from the end; only the axis may be negative.
    TAVRIN_INVARIANT(0 <= start && start <= stop && stop <= extent, "Tensor::slice: range outside the axis");
    TAVRIN_INVARIANT(step > 0, "Tensor::slice: step must be positive");
    // Rounds up, so 1 to 8 by 3 gives (7 + 2) / 3 = 3 elements: 1, 4, 7.
    const std::int64_t count = (stop - start + step - 1) / step;
    std::int64_t outer = 1;
    for (int i = 0; i < a; ++i)
        outer *= m_shape[i];
    std::int64_t inner = 1;
    for (int i = a + 1; i < ndim(); ++i)
        inner *= m_shape[i];
    Shape shape = m_shape;
    shape[a] = count;
    Tensor result(std::move(shape), m_dtype);
    if (result.m_size == 0)
        return result;
    // The axes after the sliced one are contiguous, so each selected index moves as one run of
    // bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(inner) * dtypeSize(m_dtype);
    const std::byte* in = m_storage->data();
    std::byte* out = result.m_storage->data();
    // For shape [2, 5, 3] sliced on axis 1 from 1 to 5 by 2, count is 2; o = 1, k = 1 copies input
    // run 1 * 5 + 1 + 2 = 8 to output run 3.
    for (std::int64_t o = 0; o < outer; ++o)
        for (std::int64_t k = 0; k < count; ++k)
            std::memcpy(out + (o * count + k) * rowBytes, in + (o * extent + start + k * step) * rowBytes, rowBytes);
    return result;
}

Tensor Tensor::take(const Tensor& indices, int axis) const
{
    const int a = normalizeAxis(axis, ndim());
    TAVRIN_INVARIANT(
        indices.dtype() == DType::i32 || indices.dtype() == DType::u32, "Tensor::take: indices must be I32 or U32");
    const std::int64_t extent = m_shape[a];
    std::vector<std::int64_t> rows(static_cast<std::size_t>(indices.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The fixed width of 4 relies on the check above, which admits only the two 32-bit types.
        std::int64_t index = readInteger(indices.dtype(), indices.m_storage->data() + i * 4);
        // On an extent of 5, -1 becomes 4 and -5 becomes 0, while -6 stays negative and stops the
        // program.
        if (index < 0)
            index += extent;
        TAVRIN_INVARIANT(index >= 0 && index < extent, "Tensor::take: index outside the axis");
        rows[i] = index;
    }
    std::int64_t outer = 1;
    for (int i = 0; i < a; ++i)
        outer *= m_shape[i];
    std::int64_t inner = 1;
    for (int i = a + 1; i < ndim(); ++i)
        inner *= m_shape[i];
    // Taking indices of shape [4, 6] on axis 1 of [2, 5, 3] gives [2, 4, 6, 3]; a scalar index
    // removes the axis.
    Shape shape(m_shape.begin(), m_shape.begin() + a);
    shape.insert(shape.end(), indices.shape().begin(), indices.shape().end());
    shape.insert(shape.end(), m_shape.begin() + a + 1, m_shape.end());
    Tensor result(std::move(shape), m_dtype);
    if (result.m_size == 0)
        return result;
    const std::size_t rowBytes = static_cast<std::size_t>(inner) * dtypeSize(m_dtype);
    const std::byte* in = m_storage->data();
    std::byte* out = result.m_storage->data();
    const auto count = static_cast<std::int64_t>(rows.size());
    // Same run layout as slice, with the source position looked up in rows, so repeated or
    // unordered indices simply copy their run again or out of order.
    for (std::int64_t o = 0; o < outer; ++o)
        for (std::int64_t k = 0; k < count; ++k)
            std::memcpy(out + (o * count + k) * rowBytes, in + (o * extent + rows[k]) * rowBytes, rowBytes);
    return result;
}

} // namespace Platform::Tensor
