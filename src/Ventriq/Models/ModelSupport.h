// ModelSupport.h - which model folders a device class runs, and which one it uses by default.
#pragma once

#include "CorvaneCore/JsonCoder.h"

#include <string>
#include <vector>

namespace Ventriq {

struct ModelSupport {
    // The model folder name used when nothing else is chosen. (`default` in the JSON form.)
    std::string defaultModel {};
    // The model folder names the device class can run, in table order.
    std::vector<std::string> supported {};
    // The known models not in `supported`; computed, never read from or written to JSON. Its order
    // carries no meaning.
    std::vector<std::string> disabled {};

    // Keys "default" and "supported" (both required); other keys, "disabled" included, are ignored.
    CorvaneCore::Json toJson() const;
    static ModelSupport fromJson(const CorvaneCore::Json& json);

    friend bool operator==(const ModelSupport&, const ModelSupport&) = default;
};

} // namespace Ventriq
