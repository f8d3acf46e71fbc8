// FetchDescriptor.h - which records a fetch returns: every record of one entity, in the order of one
// attribute (records with equal values in the order they were inserted, reversed with the order).
#pragma once

#include <string>

namespace Platform::Store {

enum class SortOrder { forward, reverse };

struct FetchDescriptor {
    std::string entity;
    std::string sortAttribute;
    SortOrder order = SortOrder::forward;
};

} // namespace Platform::Store
