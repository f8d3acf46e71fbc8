// StoreSchema.h - the entities of a store, their attributes and the schema version recorded in it.
//
// Names become SQL identifiers, so they are code constants: letters, digits and "_" only (checked).
#pragma once

#include <string>
#include <vector>

namespace Platform::Store {

enum class AttributeType { text, real, integer };

struct StoreSchema {
    struct Attribute {
        std::string name;
        AttributeType type = AttributeType::text;
        bool isOptional = false;
        bool isUnique = false;
    };
    struct Entity {
        std::string name;
        std::vector<Attribute> attributes;

        // Index of the named attribute; stops the program for an unknown name.
        std::size_t indexOf(const std::string& attribute) const;
    };

    std::string version;
    std::vector<Entity> entities;

    // The named entity; stops the program for an unknown name.
    const Entity& entity(const std::string& name) const;
};

} // namespace Platform::Store
