// ModelInfo.cpp - paths and texts of a model's place in its repository.
#include "CorvaneCore/ModelInfo.h"

#include <vector>

namespace CorvaneCore {

std::string ModelInfo::globPattern() const
{
    return name + "/" + version.value_or("*") + "/" + variant.value_or("*") + "/*";
}

std::filesystem::path ModelInfo::folder(const std::filesystem::path& base) const
{
    // Unlike in globPattern(), an absent part adds no level: name "a" with only variant "x" gives
    // base/a/x.
    std::filesystem::path folder = base / name;
    if (version)
        folder /= *version;
    if (variant)
        folder /= *variant;
    return folder;
}

std::optional<std::filesystem::path> ModelInfo::repositoryRoot(const std::filesystem::path& path) const
{
    std::vector<std::filesystem::path> components(path.begin(), path.end());
    // A trailing separator gives an empty last component; it names nothing.
    while (!components.empty() && components.back().empty())
        components.pop_back();
    // The search runs from the end, so the last match wins: for name "a", "/m/a/v1/f" gives "/m"
    // and "/a/k/a/v1" gives "/a/k". Two components are required because the match needs a parent;
    // "a/v1" therefore gives none.
    while (components.size() >= 2) {
        if (components.back() == name) {
            components.pop_back();
            std::filesystem::path root;
            // Appending to an empty path keeps a leading "/" component, so an absolute path yields
            // an absolute root.
            for (const auto& component : components)
                root /= component;
            return root;
        }
        components.pop_back();
    }
    return std::nullopt;
}

std::string ModelInfo::description() const
{
    std::string text = name;
    if (version)
        text += "/" + *version;
    if (variant)
        text += "/" + *variant;
    return text;
}

std::string ModelInfo::debugDescription() const
{
    // Stays "unknown" for a value that matches none of the cases, so the pointer is valid in the
    // text below.
    const char* units = "unknown";
    switch (computeUnits) {
    case Platform::ModelRuntime::MLComputeUnits::cpuOnly:
        units = "cpuOnly";
        break;
    case Platform::ModelRuntime::MLComputeUnits::cpuAndGpu:
        units = "cpuAndGPU";
        break;
    case Platform::ModelRuntime::MLComputeUnits::all:
        units = "all";
        break;
    case Platform::ModelRuntime::MLComputeUnits::cpuAndNeuralEngine:
        units = "cpuAndNeuralEngine";
        break;
    }
    return "ModelInfo(name: " + name + ", version: " + version.value_or("nil") + ", variant: " + variant.value_or("nil")
        + ", computeUnit: " + units + ")";
}

} // namespace CorvaneCore
