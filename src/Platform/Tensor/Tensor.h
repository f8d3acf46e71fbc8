// Tensor.h - an eager n-dimensional array: shape, element type, row-major contiguous storage.
//
// A Tensor is a value. Copies share their storage until one of them is written through
// mutableBytes()/mutableValues() (copy on write), so passing tensors around is cheap. A Tensor
// object is used by one thread at a time; copies may be handed to other threads.
// Every operation runs at once (there is no lazy graph). Shape and type errors are programming
// errors and stop the program (TAVRIN_INVARIANT).
#pragma once

#include "Platform/Foundation/Half.h"
#include "Platform/Tensor/DType.h"

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace Platform::Tensor {

using Shape = std::vector<std::int64_t>;

// Element count of a shape; stops the program on a negative extent or overflow.
std::int64_t elementCount(const Shape& shape);

class Tensor {
public:
    // An empty F32 tensor of shape [0].
    Tensor();
    // A zero-filled tensor.
    Tensor(Shape shape, DType dtype);

    static Tensor zeros(Shape shape, DType dtype = DType::f32);
    static Tensor ones(Shape shape, DType dtype = DType::f32);
    static Tensor full(Shape shape, double value, DType dtype = DType::f32);
    // A 0-dimensional F32 tensor.
    static Tensor scalar(float value);
    // Copies `values` (their count must equal the shape's element count).
    static Tensor fromVector(std::span<const float> values, Shape shape);
    static Tensor fromVector(std::span<const std::int32_t> values, Shape shape);
    static Tensor fromVector(std::span<const std::uint32_t> values, Shape shape);
    // Copies raw little-endian element bytes (byte count must equal element count x type size).
    static Tensor fromBytes(DType dtype, Shape shape, std::span<const std::byte> bytes);
    // start, start + step, ... below `stop` (above it for a negative step), one axis.
    static Tensor arange(std::int64_t start, std::int64_t stop, std::int64_t step = 1, DType dtype = DType::i32);

    DType dtype() const { return m_dtype; }
    const Shape& shape() const { return m_shape; }
    int ndim() const { return static_cast<int>(m_shape.size()); }
    // Extent of an axis; negative axes count from the end.
    std::int64_t dim(int axis) const;
    std::int64_t size() const { return m_size; }
    std::size_t nbytes() const { return static_cast<std::size_t>(m_size) * dtypeSize(m_dtype); }

    std::span<const std::byte> bytes() const;
    // Writable bytes; detaches from storage shared with other copies first.
    std::span<std::byte> mutableBytes();
    // Typed element views. T must match the type: float F32, Foundation::Half F16, std::uint16_t BF16,
    // std::int32_t I32, std::uint32_t U32, std::uint8_t U8 or Bool.
    template <class T> std::span<const T> values() const;
    template <class T> std::span<T> mutableValues();
    // Every element converted to float.
    std::vector<float> toFloats() const;
    // The single element of a one-element tensor, as float.
    float item() const;

    Tensor astype(DType dtype) const;
    // Same elements, new shape; one extent may be -1 and is inferred.
    Tensor reshape(Shape shape) const;
    Tensor flatten() const { return reshape({ -1 }); }
    // Axes reversed (a matrix is transposed).
    Tensor transpose() const;
    // Axes reordered: result axis i is this tensor's axis axes[i].
    Tensor permute(std::vector<int> axes) const;
    Tensor swapAxes(int first, int second) const;
    // Inserts an axis of extent 1 at `axis` (negative counts from the end of the result).
    Tensor expandDims(int axis) const;
    // Removes an axis of extent 1.
    Tensor squeeze(int axis) const;
    // Elements start, start + step, ... below stop along one axis (0 <= start <= stop <= extent).
    Tensor slice(int axis, std::int64_t start, std::int64_t stop, std::int64_t step = 1) const;
    // Gathers along `axis` at integer `indices` (any shape, I32 or U32); that axis is replaced by the
    // indices' axes. Indices must be inside the axis (negative ones count from the end).
    Tensor take(const Tensor& indices, int axis) const;

    // Normalises a possibly negative axis for a tensor of `ndim` axes; stops the program if invalid.
    static int normalizeAxis(int axis, int ndim);

private:
    Tensor(Shape shape, DType dtype, std::shared_ptr<std::vector<std::byte>> storage);
    template <class T> void checkType() const;

    Shape m_shape;
    DType m_dtype = DType::f32;
    std::int64_t m_size = 0;
    std::shared_ptr<std::vector<std::byte>> m_storage;
};

namespace Detail {
    template <class T> constexpr bool matchesType(DType dtype)
    {
        if constexpr (std::is_same_v<T, float>)
            return dtype == DType::f32;
        else if constexpr (std::is_same_v<T, Foundation::Half>)
            return dtype == DType::f16;
        else if constexpr (std::is_same_v<T, std::uint16_t>)
            return dtype == DType::bf16;
        else if constexpr (std::is_same_v<T, std::int32_t>)
            return dtype == DType::i32;
        else if constexpr (std::is_same_v<T, std::uint32_t>)
            return dtype == DType::u32;
        else if constexpr (std::is_same_v<T, std::uint8_t>)
            return dtype == DType::u8 || dtype == DType::boolean;
        else
            return false;
    }
    [[noreturn]] void typeMismatch();
} // namespace Detail

template <class T> void Tensor::checkType() const
{
    if (!Detail::matchesType<T>(m_dtype))
        Detail::typeMismatch();
}

template <class T> std::span<const T> Tensor::values() const
{
    checkType<T>();
    return { reinterpret_cast<const T*>(m_storage->data()), static_cast<std::size_t>(m_size) };
}

template <class T> std::span<T> Tensor::mutableValues()
{
    checkType<T>();
    auto raw = mutableBytes();
    return { reinterpret_cast<T*>(raw.data()), static_cast<std::size_t>(m_size) };
}

} // namespace Platform::Tensor
