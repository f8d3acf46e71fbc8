// DType.cpp - element type sizes and names.
#include "Platform/Tensor/DType.h"

namespace Platform::Tensor {

std::size_t dtypeSize(DType dtype)
{
    switch (dtype) {
    case DType::F32: return 4;
    case DType::F16: return 2;
    case DType::BF16: return 2;
    case DType::I32: return 4;
    case DType::U32: return 4;
    case DType::U8: return 1;
    case DType::Bool: return 1;
    }
    return 0;
}

std::string_view dtypeName(DType dtype)
{
    switch (dtype) {
    case DType::F32: return "F32";
    case DType::F16: return "F16";
    case DType::BF16: return "BF16";
    case DType::I32: return "I32";
    case DType::U32: return "U32";
    case DType::U8: return "U8";
    case DType::Bool: return "BOOL";
    }
    return "";
}

std::optional<DType> dtypeFromName(std::string_view name)
{
    for (DType d : {DType::F32, DType::F16, DType::BF16, DType::I32, DType::U32, DType::U8, DType::Bool}) {
        if (dtypeName(d) == name) return d;
    }
    return std::nullopt;
}

bool isFloating(DType dtype)
{
    return dtype == DType::F32 || dtype == DType::F16 || dtype == DType::BF16;
}

} // namespace Platform::Tensor
