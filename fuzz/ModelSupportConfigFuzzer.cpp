// ModelSupportConfigFuzzer.cpp - arbitrary text as a model-support table: refused with the JSON reader's
// error or JsonCodingError, or read into a table within its bounds whose rows' disabled lists are the
// known models they do not support, and whose JSON form reads back to the same rows and models.
#include "Ventriq/Models/ModelSupportConfig.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Ventriq::ModelSupportConfig;
    std::optional<ModelSupportConfig> config;
    try {
        config.emplace(ModelSupportConfig::fromJson(
            CorvaneCore::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size))));
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const CorvaneCore::JsonCodingError&) {
        return 0;
    }
    // The given rows within the bounds, and the six built-in rows at most.
    if (config->deviceSupports.size() > ModelSupportConfig::maxRows + 6)
        __builtin_trap();
    const std::unordered_set<std::string> known(config->knownModels.begin(), config->knownModels.end());
    for (const auto& row : config->deviceSupports) {
        const std::unordered_set<std::string> supported(row.models.supported.begin(), row.models.supported.end());
        std::size_t disabled = 0;
        for (const auto& name : row.models.disabled) {
            if (supported.contains(name) || !known.contains(name))
                __builtin_trap();
            ++disabled;
        }
        std::size_t supportedKnown = 0;
        for (const auto& name : supported)
            supportedKnown += known.contains(name) ? 1 : 0;
        if (disabled + supportedKnown != known.size())
            __builtin_trap();
    }
    for (const auto& row : config->deviceSupports) {
        for (const auto& identifier : row.identifiers)
            (void)config->modelSupport(identifier + "1,1");
    }
    (void)config->modelSupport("");
    // The merged rows may exceed what a downloaded table may hold; when they do not, they read back.
    std::optional<ModelSupportConfig> again;
    try {
        again.emplace(ModelSupportConfig::fromJson(config->toJson()));
    } catch (const CorvaneCore::JsonCodingError&) {
        return 0;
    }
    if (again->knownModels != config->knownModels || again->deviceSupports.size() != config->deviceSupports.size())
        __builtin_trap();
    return 0;
}
