// DeviceSupport.h - one row of the model-support table: device identifier prefixes and their models.
#pragma once

#include "CorvaneCore/JsonCoder.h"
#include "Ventriq/Models/ModelSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

struct DeviceSupport {
    // Chip families, for people only ("A12, A13, S9, S10").
    std::optional<std::string> chips {};
    // Device identifier prefixes ("Mac14", "MacBookPro18,1").
    std::vector<std::string> identifiers {};
    ModelSupport models {};

    // Keys "chips" (optional; left out when absent), "identifiers", "models".
    CorvaneCore::Json toJson() const;
    static DeviceSupport fromJson(const CorvaneCore::Json& json);
};

} // namespace Ventriq
