/*
 * Looks names up by linear search with exact, case-sensitive comparison; the first match wins, and
 * a miss ends the program instead of returning.
 */
#include "Platform/Store/StoreSchema.h"

#include "Platform/Foundation/Invariant.h"

#include <string>

namespace Platform::Store {

std::size_t StoreSchema::Entity::indexOf(const std::string& attribute) const
{
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name == attribute)
            return i;
    }
    TAVRIN_FATAL("Store: entity " + name + " has no attribute " + attribute);
}

// The reference points into the schema's own vector, so it is valid only while that stays
// unchanged.
const StoreSchema::Entity& StoreSchema::entity(const std::string& name) const
{
    for (const Entity& candidate : entities) {
        if (candidate.name == name)
            return candidate;
    }
    TAVRIN_FATAL("Store: the schema has no entity " + name);
}

} // namespace Platform::Store
