// StoreSql.h - SQL identifiers from schema names (code constants, never content).
#pragma once

#include <string>

namespace Platform::Store::StoreSql {

// Stops the program unless `name` is letters, digits and "_", not starting with a digit.
void checkIdentifier(const std::string& name);
// "name" as a quoted SQL identifier; the name has been checked.
std::string quoted(const std::string& name);

} // namespace Platform::Store::StoreSql
