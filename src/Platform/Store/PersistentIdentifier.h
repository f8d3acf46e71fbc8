// PersistentIdentifier.h - the identity of a stored record: its entity and its row in the store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Platform::Store {

struct PersistentIdentifier {
    std::string entity;
    std::int64_t row = 0;

    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

} // namespace Platform::Store

template <> struct std::hash<Platform::Store::PersistentIdentifier> {
    std::size_t operator()(const Platform::Store::PersistentIdentifier& id) const noexcept
    {
        return std::hash<std::string>()(id.entity) ^ (std::hash<std::int64_t>()(id.row) * 31u);
    }
};
