/*
 * Guards the places where a schema name becomes part of SQL text.
 */
#include "Platform/Store/StoreSql.h"

#include "Platform/Foundation/Invariant.h"

#include <algorithm>

namespace Platform::Store {

namespace StoreSql {

    void checkIdentifier(const std::string& name)
    {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
        // The empty test comes first because name[0] is read next; "_a1" passes, "1a" does not.
        const bool valid = !name.empty() && letter(name[0])
            && std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
        TAVRIN_INVARIANT(valid, "Store: schema names must be plain identifiers");
    }

    std::string quoted(const std::string& name)
    {
        checkIdentifier(name);
        // No escaping is needed, as a checked name cannot contain a quote.
        return "\"" + name + "\"";
    }

} // namespace StoreSql

} // namespace Platform::Store
