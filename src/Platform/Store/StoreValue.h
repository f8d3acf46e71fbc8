// StoreValue.h - one attribute value as stored: none, integer, real or text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace Platform::Store {

using StoreValue = std::variant<std::monostate, std::int64_t, double, std::string>;

} // namespace Platform::Store
