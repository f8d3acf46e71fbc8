// ModelUtilities.h - finding a model's files in a folder and reading tensor sizes from its description.
//
// All functions are stateless; the file lookups touch the file system (keep them off the main
// thread). Any thread.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelDescription.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace CorvaneCore::ModelUtilities {

// <folder>/<name>.mlmodelc, unless only the package form
// <folder>/<name>.mlpackage/Data/com.apple.CoreML/model.mlmodel exists. Never fails: a missing model
// shows when the caller loads the path.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, std::string_view name);
// With `searchSubfolders`, the first <name>.mlmodelc anywhere in the tree when the folder has none
// directly; the direct .mlmodelc path when nothing is found.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, std::string_view name, bool searchSubfolders);
// The first .mlmodelc entry of the folder, else the inner model file of the first .mlpackage, else
// nothing. Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::optional<std::filesystem::path> findFirstModel(const std::filesystem::path& folder);

// Element `index` of the declared shape of input (or output) `name`; nothing without a model, without
// that feature, or for an index outside the shape.
std::optional<std::int64_t> inputDimension(
    const Platform::ModelRuntime::MLModel* model, std::string_view name, std::size_t index);
std::optional<std::int64_t> outputDimension(
    const Platform::ModelRuntime::MLModel* model, std::string_view name, std::size_t index);
std::optional<std::int64_t> inputDimension(
    const Platform::ModelRuntime::MLModelDescription& description, std::string_view name, std::size_t index);
std::optional<std::int64_t> outputDimension(
    const Platform::ModelRuntime::MLModelDescription& description, std::string_view name, std::size_t index);

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine"; "unknown" for any other value.
std::string_view identifierName(Platform::ModelRuntime::MLComputeUnits units);
// "CPU", "GPU", "All", "Neural Engine"; "Unknown" for any other value.
std::string_view displayName(Platform::ModelRuntime::MLComputeUnits units);

} // namespace CorvaneCore::ModelUtilities
