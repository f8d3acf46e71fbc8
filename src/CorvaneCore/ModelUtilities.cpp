// ModelUtilities.cpp - model file lookup and declared tensor sizes.
#include "CorvaneCore/ModelUtilities.h"

#include <system_error>

namespace CorvaneCore::ModelUtilities {

namespace fs = std::filesystem;
using Platform::ModelRuntime::MLComputeUnits;
using Platform::ModelRuntime::MLFeatureDescription;

namespace {

    // Builds paths to model files, reads single sizes from declared tensor shapes and names
    // compute units. The lookups prefer a compiled .mlmodelc; where a package is accepted, they
    // answer the model file inside it, at this relative path. The dimension functions that take a
    // model forward to those that take a description, and these end in dimension(), which does the
    // bounds check.
    const char* const packageModelPath = "Data/com.apple.CoreML/model.mlmodel";

    std::optional<std::int64_t> dimension(const MLFeatureDescription* feature, std::size_t index)
    {
        // For shape [1, 80, 3000], index 2 gives 3000 and index 3 gives nothing.
        if (!feature || index >= feature->shape.size())
            return std::nullopt;
        return feature->shape[index];
    }

} // namespace

fs::path detectModelURL(const fs::path& folder, std::string_view name)
{
    // The extension is appended to the name rather than replaced, so "a.b" becomes "a.b.mlmodelc"
    // and keeps its own dot.
    fs::path compiled = folder / (std::string(name) + ".mlmodelc");
    fs::path package = folder / (std::string(name) + ".mlpackage") / packageModelPath;
    std::error_code ignored;
    // With an error_code, exists() answers false instead of throwing. The compiled form wins when
    // both are present and is also the answer when neither is.
    if (!fs::exists(compiled, ignored) && fs::exists(package, ignored))
        return package;
    return compiled;
}

fs::path detectModelURL(const fs::path& folder, std::string_view name, bool searchSubfolders)
{
    if (!searchSubfolders)
        return detectModelURL(folder, name);
    // From here on only the compiled form counts; packages are considered by the two-argument
    // overload alone.
    const std::string wanted = std::string(name) + ".mlmodelc";
    fs::path direct = folder / wanted;
    std::error_code error;
    if (fs::exists(direct, error))
        return direct;
    fs::recursive_directory_iterator walker(folder, error);
    // A missing or unreadable folder ends here with the direct path instead of an exception.
    if (error)
        return direct;
    // Directory order is unspecified, so among several matches in different subfolders any one may
    // be returned. A failed step ends the search with the direct path.
    for (auto end = fs::recursive_directory_iterator(); walker != end; walker.increment(error)) {
        if (error)
            break;
        if (walker->path().filename() == wanted)
            return walker->path();
    }
    return direct;
}

std::optional<fs::path> findFirstModel(const fs::path& folder)
{
    // Collected first because the list is scanned twice: a folder with A.mlpackage and B.mlmodelc
    // yields B whichever is listed first.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    for (const auto& entry : entries) {
        if (entry.extension() == ".mlmodelc")
            return entry;
    }
    for (const auto& entry : entries) {
        if (entry.extension() == ".mlpackage")
            return entry / packageModelPath;
    }
    return std::nullopt;
}

std::optional<std::int64_t> inputDimension(
    const Platform::ModelRuntime::MLModelDescription& description, std::string_view name, std::size_t index)
{
    return dimension(description.input(name), index);
}

std::optional<std::int64_t> outputDimension(
    const Platform::ModelRuntime::MLModelDescription& description, std::string_view name, std::size_t index)
{
    return dimension(description.output(name), index);
}

std::optional<std::int64_t> inputDimension(
    const Platform::ModelRuntime::MLModel* model, std::string_view name, std::size_t index)
{
    // Tested here because the next step dereferences the model to reach its description.
    if (!model)
        return std::nullopt;
    return inputDimension(model->modelDescription(), name, index);
}

std::optional<std::int64_t> outputDimension(
    const Platform::ModelRuntime::MLModel* model, std::string_view name, std::size_t index)
{
    if (!model)
        return std::nullopt;
    return outputDimension(model->modelDescription(), name, index);
}

std::string_view identifierName(MLComputeUnits units)
{
    switch (units) {
    case MLComputeUnits::cpuOnly:
        return "cpuOnly";
    case MLComputeUnits::cpuAndGpu:
        return "cpuAndGPU";
    case MLComputeUnits::all:
        return "all";
    case MLComputeUnits::cpuAndNeuralEngine:
        return "cpuAndNeuralEngine";
    }
    return "unknown";
}

std::string_view displayName(MLComputeUnits units)
{
    switch (units) {
    case MLComputeUnits::cpuOnly:
        return "CPU";
    case MLComputeUnits::cpuAndGpu:
        return "GPU";
    case MLComputeUnits::all:
        return "All";
    case MLComputeUnits::cpuAndNeuralEngine:
        return "Neural Engine";
    }
    return "Unknown";
}

} // namespace CorvaneCore::ModelUtilities
