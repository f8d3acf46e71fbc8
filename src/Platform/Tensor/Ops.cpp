// Ops.cpp - element-wise operations, reductions and joining.
#include "Platform/Tensor/Ops.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::Tensor {
namespace {

    // Runs element-wise math in F32 whatever the operand types, then converts the result to the
    // type chosen for it. Two-operand functions pass a lambda to binary, which works out the
    // output shape and type and takes a flat loop where one fits, or else walks both operands by
    // strides; one-operand functions go through unary. reduce and variance view a tensor as outer,
    // extent and inner counts around one axis, and concatenate uses the same view to copy raw
    // bytes without conversion. stack is built on concatenate and split on slices. No state is
    // kept between calls.
    DType binaryResultType(DType a, DType b)
    {
        // Two different floating types fall back to F32, so the result type does not depend on
        // operand order.
        if (isFloating(a) && isFloating(b))
            return a == b ? a : DType::f32;
        if (isFloating(a))
            return a;
        if (isFloating(b))
            return b;
        // Integer pairs end in I32 even for divide: 7 / 2 is computed as 3.5 in float and
        // converted only when binary returns.
        return DType::i32;
    }

    // Element strides of `shape` seen through the broadcast `out` shape (0 on stretched axes).
    std::vector<std::int64_t> broadcastStrides(const Shape& shape, const Shape& out)
    {
        // Leading axes that `shape` lacks keep this 0, which repeats the same data along them.
        std::vector<std::int64_t> strides(out.size(), 0);
        std::int64_t stride = 1;
        const std::size_t offset = out.size() - shape.size();
        // Walks from the last axis outwards, since a row-major stride is the product of the
        // extents to its right. Shape [3, 1] seen through [2, 3, 4] has offset 1 and yields [0, 1,
        // 0].
        for (std::size_t i = shape.size(); i-- > 0;) {
            strides[i + offset] = shape[i] == 1 ? 0 : stride;
            stride *= shape[i];
        }
        return strides;
    }

    // Applies op to each broadcast pair. The loop is chosen by element count: both operands full
    // size, one of them a single value, or the general stride walk. Conversion to the result type
    // comes last, so op needs only a float form.
    template <class Op> Tensor binary(const Tensor& a, const Tensor& b, Op op)
    {
        const Shape shape = broadcastShapes(a.shape(), b.shape());
        const DType type = binaryResultType(a.dtype(), b.dtype());
        const Tensor fa = a.astype(DType::f32);
        const Tensor fb = b.astype(DType::f32);
        Tensor out(shape, DType::f32);
        const float* x = fa.values<float>().data();
        const float* y = fb.values<float>().data();
        float* o = out.mutableValues<float>().data();
        const std::int64_t n = out.size();
        // An operand with n elements is not stretched on an axis longer than 1, so it differs from
        // the output shape at most by extents of 1. Those do not change element order, and one
        // flat index serves both sides, as for [1, 3] with [3].
        if (fa.size() == n && fb.size() == n) {
            for (std::int64_t i = 0; i < n; ++i)
                o[i] = op(x[i], y[i]);
        } else if (fb.size() == 1 && fa.size() == n) {
            const float v = y[0];
            for (std::int64_t i = 0; i < n; ++i)
                o[i] = op(x[i], v);
        } else if (fa.size() == 1 && fb.size() == n) {
            const float v = x[0];
            for (std::int64_t i = 0; i < n; ++i)
                o[i] = op(v, y[i]);
        } else if (n > 0) {
            // At least one axis exists here, which keeps dims - 1 valid: a 0-dimensional result
            // has one element and has already taken the first loop.
            const auto sa = broadcastStrides(a.shape(), shape);
            const auto sb = broadcastStrides(b.shape(), shape);
            const int dims = static_cast<int>(shape.size());
            // The last axis gets its own inner loop. A step la or lb of 0 holds that operand on
            // one element for the whole row.
            const std::int64_t last = shape[dims - 1];
            const std::int64_t la = sa[dims - 1];
            const std::int64_t lb = sb[dims - 1];
            std::vector<std::int64_t> index(shape.size(), 0);
            std::int64_t offA = 0;
            std::int64_t offB = 0;
            for (std::int64_t row = 0; row < n; row += last) {
                for (std::int64_t k = 0; k < last; ++k)
                    o[row + k] = op(x[offA + k * la], y[offB + k * lb]);
                // Advances the outer axes like an odometer. For [2, 1] with [1, 3], sa is [1, 0]
                // and sb is [0, 1]: row 0 pairs x[0] with y[0..2], then offA becomes 1 and row 1
                // pairs x[1] with the same y[0..2].
                for (int axis = dims - 2; axis >= 0; --axis) {
                    if (++index[axis] < shape[axis]) {
                        offA += sa[axis];
                        offB += sb[axis];
                        break;
                    }
                    // An exhausted axis has moved shape[axis] - 1 steps, so exactly that much is
                    // taken back before carrying into the next axis outwards. Without the rewind
                    // the offsets would run past the operand.
                    offA -= sa[axis] * (shape[axis] - 1);
                    offB -= sb[axis] * (shape[axis] - 1);
                    index[axis] = 0;
                }
            }
        }
        return type == DType::f32 ? out : out.astype(type);
    }

    // The converted input doubles as the output buffer and is overwritten value by value, so op
    // may depend only on the element it is given.
    template <class Op> Tensor unary(const Tensor& a, Op op)
    {
        const DType type = isFloating(a.dtype()) ? a.dtype() : DType::f32;
        Tensor out = a.astype(DType::f32);
        for (float& v : out.mutableValues<float>())
            v = op(v);
        return type == DType::f32 ? out : out.astype(type);
    }

    // Gives the number the tensor's own floating type, so binaryResultType sees equal types and
    // keeps it; a plain F32 scalar would turn the result of another floating type into F32. For an
    // integer tensor the scalar stays F32, and so the result is F32.
    Tensor scalarLike(const Tensor& a, float value)
    {
        const Tensor s = Tensor::scalar(value);
        return isFloating(a.dtype()) ? s.astype(a.dtype()) : s;
    }

    // Row-major view around one axis: element k of a line sits at (outer * extent + k) * inner +
    // inner index. Shape [2, 3, 4] at axis 1 gives outer 2, extent 3, inner 4.
    struct Extents {
        std::int64_t outer = 1;
        std::int64_t extent = 1;
        std::int64_t inner = 1;
    };

    // Expects an axis already normalized to 0 or more, because it indexes `shape` directly.
    // Products over no axes stay 1, which covers the first and last axis.
    Extents extentsAround(const Shape& shape, int axis)
    {
        Extents e;
        for (int i = 0; i < axis; ++i)
            e.outer *= shape[i];
        e.extent = shape[axis];
        for (std::size_t i = axis + 1; i < shape.size(); ++i)
            e.inner *= shape[i];
        return e;
    }

    enum class Reduction { sum, mean, max };

    // Folds each line along the axis into one output element. Lines are visited by outer and inner
    // index, and the axis is walked in steps of e.inner.
    Tensor reduce(const Tensor& a, int axis, KeepDims keep, Reduction kind)
    {
        const int ax = Tensor::normalizeAxis(axis, a.ndim());
        const Extents e = extentsAround(a.shape(), ax);
        // Must hold before the loops, because max seeds its accumulator from the first element of
        // the line.
        TAVRIN_INVARIANT(kind != Reduction::max || e.extent > 0, "max: reduction over an empty axis");
        const DType type = isFloating(a.dtype()) ? a.dtype() : DType::f32;
        const Tensor fa = a.astype(DType::f32);
        // Setting the extent to 1 or erasing the axis leaves the same number of elements in the
        // same order, so the output index below fits both cases.
        Shape shape = a.shape();
        if (keep == KeepDims::yes)
            shape[ax] = 1;
        else
            shape.erase(shape.begin() + ax);
        Tensor out(shape, DType::f32);
        const float* x = fa.values<float>().data();
        float* o = out.mutableValues<float>().data();
        for (std::int64_t outer = 0; outer < e.outer; ++outer) {
            for (std::int64_t inner = 0; inner < e.inner; ++inner) {
                // First element of the line. In shape [2, 3, 4] reduced over axis 1, outer 1 and
                // inner 2 start at 1 * 3 * 4 + 2 = 14, and the line is elements 14, 18 and 22.
                const float* p = x + outer * e.extent * e.inner + inner;
                if (kind == Reduction::max) {
                    // Starting from a real element instead of 0 keeps the result right for a line
                    // of negative values.
                    float acc = p[0];
                    for (std::int64_t k = 0; k < e.extent; ++k)
                        acc = std::max(acc, p[k * e.inner]);
                    o[outer * e.inner + inner] = acc;
                    continue;
                }
                // Sums in double: over long axes (a window of samples) float sums drift by more
                // than the sensitive networks downstream tolerate.
                double acc = 0;
                for (std::int64_t k = 0; k < e.extent; ++k)
                    acc += p[k * e.inner];
                // Over an empty axis a sum stays 0, while a mean has no value and becomes NaN.
                if (kind == Reduction::mean)
                    acc = e.extent > 0 ? acc / static_cast<double>(e.extent) : NAN;
                o[outer * e.inner + inner] = static_cast<float>(acc);
            }
        }
        return type == DType::f32 ? out : out.astype(type);
    }

} // namespace

// Compares extents from the last axis backwards and treats absent leading axes as 1: [4, 1, 3]
// with [2, 1] gives [4, 2, 3].
Shape broadcastShapes(const Shape& a, const Shape& b)
{
    Shape out(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t x = i < a.size() ? a[a.size() - 1 - i] : 1;
        const std::int64_t y = i < b.size() ? b[b.size() - 1 - i] : 1;
        TAVRIN_INVARIANT(x == y || x == 1 || y == 1, "Tensor: shapes cannot be broadcast together");
        // Takes the other extent whenever one is 1, not the larger of the two, so 1 against 0
        // gives 0 and the result is empty.
        out[out.size() - 1 - i] = x == 1 ? y : x;
    }
    return out;
}

Tensor broadcastTo(const Tensor& a, const Shape& shape)
{
    // Equality with `shape` is stricter than compatibility: [3] and [1] broadcast together, but to
    // [3], so a request for [1] stops here.
    TAVRIN_INVARIANT(broadcastShapes(a.shape(), shape) == shape, "broadcastTo: shape is not a broadcast of the tensor");
    // Adding zeros of the same type lets binary do the repetition. A floating type is kept;
    // integers follow the binary rule and come back as I32.
    return add(a, Tensor::zeros(shape, a.dtype()));
}

Tensor add(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return x + y; });
}
Tensor subtract(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return x - y; });
}
Tensor multiply(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return x * y; });
}
Tensor divide(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return x / y; });
}
Tensor maximum(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return std::max(x, y); });
}
Tensor minimum(const Tensor& a, const Tensor& b)
{
    return binary(a, b, [](float x, float y) { return std::min(x, y); });
}

Tensor operator+(const Tensor& a, const Tensor& b) { return add(a, b); }
Tensor operator-(const Tensor& a, const Tensor& b) { return subtract(a, b); }
Tensor operator*(const Tensor& a, const Tensor& b) { return multiply(a, b); }
Tensor operator/(const Tensor& a, const Tensor& b) { return divide(a, b); }
// The number goes through scalarLike and then takes the single-value loop in binary for tensors of
// more than one element. The forms with the number on the left keep that operand order, which
// matters for subtraction.
Tensor operator+(const Tensor& a, float b) { return add(a, scalarLike(a, b)); }
Tensor operator-(const Tensor& a, float b) { return subtract(a, scalarLike(a, b)); }
Tensor operator*(const Tensor& a, float b) { return multiply(a, scalarLike(a, b)); }
Tensor operator/(const Tensor& a, float b) { return divide(a, scalarLike(a, b)); }
Tensor operator+(float a, const Tensor& b) { return add(scalarLike(b, a), b); }
Tensor operator-(float a, const Tensor& b) { return subtract(scalarLike(b, a), b); }
Tensor operator*(float a, const Tensor& b) { return multiply(scalarLike(b, a), b); }
Tensor operator-(const Tensor& a)
{
    return unary(a, [](float x) { return -x; });
}

Tensor sigmoid(const Tensor& a)
{
    // Written so that neither branch overflows for large |x|.
    return unary(a, [](float x) {
        if (x >= 0)
            return 1.0f / (1.0f + std::exp(-x));
        // At x = -100 the other form would need exp(100), which is beyond the float range; here e
        // is close to 0 and the quotient follows it.
        const float e = std::exp(x);
        return e / (1.0f + e);
    });
}
Tensor tanh(const Tensor& a)
{
    return unary(a, [](float x) { return std::tanh(x); });
}
Tensor relu(const Tensor& a)
{
    return unary(a, [](float x) { return x > 0 ? x : 0.0f; });
}
Tensor silu(const Tensor& a)
{
    // Uses the same split by sign as sigmoid, with x multiplied into the numerator, so exp is
    // taken only of values at or below 0.
    return unary(
        a, [](float x) { return x >= 0 ? x / (1.0f + std::exp(-x)) : x * std::exp(x) / (1.0f + std::exp(x)); });
}
Tensor exp(const Tensor& a)
{
    return unary(a, [](float x) { return std::exp(x); });
}
// Follows std::log: 0 gives minus infinity and a negative value gives NaN.
Tensor log(const Tensor& a)
{
    return unary(a, [](float x) { return std::log(x); });
}
Tensor sqrt(const Tensor& a)
{
    return unary(a, [](float x) { return std::sqrt(x); });
}
Tensor abs(const Tensor& a)
{
    return unary(a, [](float x) { return std::fabs(x); });
}
Tensor square(const Tensor& a)
{
    return unary(a, [](float x) { return x * x; });
}

Tensor rsqrt(const Tensor& a)
{
    return unary(a, [](float x) { return 1.0f / std::sqrt(x); });
}
Tensor leakyRelu(const Tensor& a, float slope)
{
    // Picks the branch without testing the sign: with slope 0.01, x = -2 gives max(-2, -0.02) =
    // -0.02 and x = 3 gives 3. A slope above 1 would swap the two choices.
    return unary(a, [slope](float x) { return std::max(x, slope * x); });
}

Tensor variance(const Tensor& a, int axis, KeepDims keep)
{
    const int ax = Tensor::normalizeAxis(axis, a.ndim());
    const Extents e = extentsAround(a.shape(), ax);
    const DType type = isFloating(a.dtype()) ? a.dtype() : DType::f32;
    const Tensor fa = a.astype(DType::f32);
    Shape shape = a.shape();
    if (keep == KeepDims::yes)
        shape[ax] = 1;
    else
        shape.erase(shape.begin() + ax);
    Tensor out(shape, DType::f32);
    const float* x = fa.values<float>().data();
    float* o = out.mutableValues<float>().data();
    // Two passes in double: long axes (a whole window of samples) would lose digits in float sums.
    for (std::int64_t outer = 0; outer < e.outer; ++outer) {
        for (std::int64_t inner = 0; inner < e.inner; ++inner) {
            const float* p = x + outer * e.extent * e.inner + inner;
            double total = 0;
            for (std::int64_t k = 0; k < e.extent; ++k)
                total += p[k * e.inner];
            // With an empty axis this is 0.0 / 0.0, a quiet NaN that goes unused because the
            // second loop does not run.
            const double mean = total / static_cast<double>(e.extent);
            double squares = 0;
            for (std::int64_t k = 0; k < e.extent; ++k) {
                const double d = p[k * e.inner] - mean;
                squares += d * d;
            }
            o[outer * e.inner + inner]
                = e.extent > 0 ? static_cast<float>(squares / static_cast<double>(e.extent)) : NAN;
        }
    }
    return type == DType::f32 ? out : out.astype(type);
}

Tensor sum(const Tensor& a, int axis, KeepDims keep) { return reduce(a, axis, keep, Reduction::sum); }
Tensor mean(const Tensor& a, int axis, KeepDims keep) { return reduce(a, axis, keep, Reduction::mean); }
Tensor max(const Tensor& a, int axis, KeepDims keep) { return reduce(a, axis, keep, Reduction::max); }

// Flattening first makes the whole tensor one line, and dropping its only axis leaves the
// 0-dimensional result.
Tensor sum(const Tensor& a) { return reduce(a.reshape({ -1 }), 0, KeepDims::no, Reduction::sum); }

// Validates the parts while adding up the joined extent, then copies bytes, so values of any
// element type pass through unchanged.
Tensor concatenate(const std::vector<Tensor>& parts, int axis)
{
    TAVRIN_INVARIANT(!parts.empty(), "concatenate: nothing to join");
    const Tensor& first = parts.front();
    const int ax = Tensor::normalizeAxis(axis, first.ndim());
    Shape shape = first.shape();
    // Starts at 0 because the loop below adds the extent of each part, the first included.
    shape[ax] = 0;
    for (const Tensor& part : parts) {
        TAVRIN_INVARIANT(part.dtype() == first.dtype(), "concatenate: element types differ");
        TAVRIN_INVARIANT(part.ndim() == first.ndim(), "concatenate: ranks differ");
        for (int i = 0; i < first.ndim(); ++i)
            TAVRIN_INVARIANT(
                i == ax || part.shape()[i] == first.shape()[i], "concatenate: extents differ off the axis");
        shape[ax] += part.shape()[ax];
    }
    Tensor out(shape, first.dtype());
    if (out.size() == 0)
        return out;
    const Extents e = extentsAround(shape, ax);
    const std::size_t width = dtypeSize(first.dtype());
    std::byte* o = out.mutableBytes().data();
    // Position along the joined axis where the next part begins. Joining [2, 1] and [2, 3] on axis
    // 1 gives rows of 4: the first part fills column 0, the second columns 1 to 3.
    std::int64_t column = 0;
    for (const Tensor& part : parts) {
        // Bytes one part supplies per outer step, contiguous in both source and target. A part
        // with extent 0 adds nothing and is skipped.
        const std::size_t chunk = static_cast<std::size_t>(part.shape()[ax] * e.inner) * width;
        if (chunk == 0)
            continue;
        const std::byte* p = part.bytes().data();
        for (std::int64_t outer = 0; outer < e.outer; ++outer)
            std::memcpy(o + (outer * e.extent + column) * e.inner * width, p + outer * chunk, chunk);
        column += part.shape()[ax];
    }
    return out;
}

Tensor stack(const std::vector<Tensor>& parts, int axis)
{
    TAVRIN_INVARIANT(!parts.empty(), "stack: nothing to join");
    // Normalized against one more axis than the parts have, so -1 means a new last axis: for 2-D
    // parts it becomes 2.
    const int position = Tensor::normalizeAxis(axis, parts.front().ndim() + 1);
    std::vector<Tensor> expanded;
    expanded.reserve(parts.size());
    for (const Tensor& part : parts) {
        TAVRIN_INVARIANT(part.shape() == parts.front().shape(), "stack: shapes differ");
        // The new axis has extent 1 in each part, so concatenating along it gives it the length
        // parts.size().
        expanded.push_back(part.expandDims(position));
    }
    return concatenate(expanded, position);
}

std::vector<Tensor> split(const Tensor& a, int count, int axis)
{
    const int ax = Tensor::normalizeAxis(axis, a.ndim());
    // count > 0 is tested first, which keeps the remainder from dividing by zero.
    TAVRIN_INVARIANT(count > 0 && a.shape()[ax] % count == 0, "split: extent does not divide evenly");
    const std::int64_t width = a.shape()[ax] / count;
    std::vector<Tensor> parts;
    for (int i = 0; i < count; ++i)
        parts.push_back(a.slice(ax, i * width, (i + 1) * width));
    return parts;
}

} // namespace Platform::Tensor
