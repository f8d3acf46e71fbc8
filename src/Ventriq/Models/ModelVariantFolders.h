// ModelVariantFolders.h - model folder names from a repository listing, ordered by model size, and
// the device lookups of the model-support table. Pure apart from log lines; any thread.
#pragma once

#include "Ventriq/Models/ModelSupport.h"
#include "Ventriq/Models/ModelSupportConfig.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ventriq {

// The distinct first path components of `files` that name a model variant ("tiny/", "tiny.en/", ...,
// "medium.en/", and the bare "large", "large-v2", "large-v3"), without the trailing "/", sorted by
// size family (tiny, base, small, medium, large) and alphabetically within a family.
std::vector<std::string> orderModelNamesBySize(const std::vector<std::string>& files);
// Whether `first` sorts before `second`: by the position in `order` of the first description each
// contains (the list's length when none), and by string order when both find the same or none.
bool variantOrderPrecedes(std::string_view first, std::string_view second, const std::vector<std::string>& order);

// The device's models from `config`, or from the built-in table when no configuration is given.
ModelSupport deviceModelSupport(
    std::string_view deviceName, const std::optional<ModelSupportConfig>& config = std::nullopt);
// The same lookup: the default model name and the disabled models.
std::pair<std::string, std::vector<std::string>> deviceModelDefaults(
    std::string_view deviceName, const std::optional<ModelSupportConfig>& config = std::nullopt);

} // namespace Ventriq
