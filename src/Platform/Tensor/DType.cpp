// DType.cpp - element type sizes and names.
#include "Platform/Tensor/DType.h"

namespace Platform::Tensor {

std::size_t dtypeSize(DType dtype)
{
    switch (dtype) {
    case DType::f32:
        return 4;
    case DType::f16:
        return 2;
    case DType::bf16:
        return 2;
    case DType::i32:
        return 4;
    case DType::u32:
        return 4;
    case DType::u8:
        return 1;
    case DType::boolean:
        return 1;
    }
    return 0;
}

std::string_view dtypeName(DType dtype)
{
    switch (dtype) {
    case DType::f32:
        return "F32";
    case DType::f16:
        return "F16";
    case DType::bf16:
        return "BF16";
    case DType::i32:
        return "I32";
    case DType::u32:
        return "U32";
    case DType::u8:
        return "U8";
    case DType::boolean:
        return "BOOL";
    }
    return "";
}

std::optional<DType> dtypeFromName(std::string_view name)
{
    for (DType d : { DType::f32, DType::f16, DType::bf16, DType::i32, DType::u32, DType::u8, DType::boolean }) {
        if (dtypeName(d) == name)
            return d;
    }
    return std::nullopt;
}

bool isFloating(DType dtype) { return dtype == DType::f32 || dtype == DType::f16 || dtype == DType::bf16; }

} // namespace Platform::Tensor
