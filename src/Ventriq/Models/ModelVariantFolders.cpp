// ModelVariantFolders.cpp - variant folder names and device lookups.
#include "Ventriq/Models/ModelVariantFolders.h"

#include "Ventriq/Models/ModelVariant.h"
#include "CorvaneCore/SupportUtilities.h"

#include <algorithm>

using CorvaneCore::removingDuplicates;
using CorvaneCore::trimTrailing;

namespace Ventriq {

namespace {

    std::vector<std::string> variantDescriptions()
    {
        std::vector<std::string> order;
        for (ModelVariant variant : allModelVariants())
            order.emplace_back(description(variant));
        return order;
    }

    std::size_t positionIn(std::string_view name, const std::vector<std::string>& order)
    {
        for (std::size_t index = 0; index < order.size(); ++index) {
            if (name.find(order[index]) != std::string_view::npos)
                return index;
        }
        return order.size();
    }

} // namespace

bool variantOrderPrecedes(std::string_view first, std::string_view second, const std::vector<std::string>& order)
{
    const std::size_t firstPosition = positionIn(first, order);
    const std::size_t secondPosition = positionIn(second, order);
    if (firstPosition == secondPosition)
        return first < second;
    return firstPosition < secondPosition;
}

std::vector<std::string> orderModelNamesBySize(const std::vector<std::string>& files)
{
    const std::vector<std::string> order = variantDescriptions();
    std::vector<std::string> patterns;
    for (const auto& description : order)
        patterns.push_back(description.find("large") != std::string::npos ? description : description + "/");

    std::vector<std::string> folders;
    for (const auto& file : files) {
        std::string folder = file.substr(0, file.find('/')) + "/";
        bool matches = std::any_of(patterns.begin(), patterns.end(),
            [&](const std::string& pattern) { return folder.find(pattern) != std::string::npos; });
        if (matches)
            folders.push_back(std::move(folder));
    }
    folders = removingDuplicates(folders);
    for (auto& folder : folders)
        folder = trimTrailing('/', folder, 1);
    std::sort(folders.begin(), folders.end(),
        [&](const std::string& a, const std::string& b) { return variantOrderPrecedes(a, b, order); });
    return folders;
}

ModelSupport deviceModelSupport(std::string_view deviceName, const std::optional<ModelSupportConfig>& config)
{
    return config ? config->modelSupport(deviceName) : fallbackModelSupportConfig().modelSupport(deviceName);
}

std::pair<std::string, std::vector<std::string>> deviceModelDefaults(
    std::string_view deviceName, const std::optional<ModelSupportConfig>& config)
{
    ModelSupport support = deviceModelSupport(deviceName, config);
    return { support.defaultModel, support.disabled };
}

} // namespace Ventriq
