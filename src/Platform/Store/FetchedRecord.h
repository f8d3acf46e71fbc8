// FetchedRecord.h - one record read from the store: its identity and its values in schema order.
#pragma once

#include "Platform/Store/PersistentIdentifier.h"
#include "Platform/Store/StoreValue.h"

#include <vector>

namespace Platform::Store {

struct FetchedRecord {
    PersistentIdentifier id;
    std::vector<StoreValue> values;
};

} // namespace Platform::Store
