// WhisperNetworkTestSupport.h - the tiny-random checkpoint, its reference outputs, a variant folder made
// from it once per test program, and an independent full-sequence decoder to compare the cached one with.
#pragma once

#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/Tensor/Safetensors.h"
#include "Support/TemporaryFolder.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperCheckpoint.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace Tavrin::Testing {

namespace fs = std::filesystem;
using Platform::ModelRuntime::MLModel;

inline fs::path tinyRandom() { return fs::path(TAVRIN_TEST_DATA_DIR) / "fixtures/whisper/tiny-random"; }

inline const Platform::Tensor::SafetensorsFile& reference()
{
    static const auto file = Platform::Tensor::Safetensors::load(tinyRandom() / "reference.safetensors");
    return file;
}

inline std::vector<float> referenceValues(const std::string& name) { return reference().tensors.at(name).toFloats(); }

// The variant folder made by the folder writer from tiny-random, shared by the tests of one program.
inline const fs::path& variantFolder()
{
    static Tavrin::Testing::TemporaryFolder folder;
    static const bool made = [] {
        Ventriq::Networks::WhisperVariantFolder::make(tinyRandom(), folder.path() / "tiny-random");
        return true;
    }();
    (void)made;
    static const fs::path path = folder.path() / "tiny-random";
    return path;
}

// The same checkpoint with every tensor stored as float32, made into a variant folder once.
inline const fs::path& float32VariantFolder()
{
    static Tavrin::Testing::TemporaryFolder folder;
    static const bool made = [] {
        const fs::path checkpoint = folder.path() / "checkpoint";
        fs::create_directories(checkpoint);
        fs::copy_file(tinyRandom() / "config.json", checkpoint / "config.json");
        std::map<std::string, Platform::Tensor::Tensor> tensors;
        for (const auto& [name, tensor] :
            Platform::Tensor::Safetensors::load(tinyRandom() / "model.safetensors").tensors)
            tensors.emplace(name, tensor.astype(Platform::Tensor::DType::f32));
        Platform::Tensor::Safetensors::save(checkpoint / "model.safetensors", tensors);
        Ventriq::Networks::WhisperVariantFolder::make(checkpoint, folder.path() / "variant");
        return true;
    }();
    (void)made;
    static const fs::path path = folder.path() / "variant";
    return path;
}

// `cpuOnly` is the exact float32 path; other units take the 8-bit path where the processor has it.
inline std::unique_ptr<MLModel> loadModel(std::string_view name, const fs::path& variant = variantFolder(),
    Platform::ModelRuntime::MLComputeUnits units = Platform::ModelRuntime::MLComputeUnits::cpuOnly)
{
    Ventriq::Networks::registerWhisperArchitectures();
    return MLModel::load(variant / name, units);
}

inline double largestMagnitude(const std::vector<float>& values)
{
    double largest = 0;
    for (float v : values)
        largest = std::max(largest, double(std::abs(v)));
    return largest;
}

inline double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double largest = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(double(a[i]) - double(b[i])));
    return largest;
}

// The decoder over a whole token sequence at once (causal), in double, straight from the checkpoint's
// tensors: logits [tokens][vocabulary] for each prefix. `encoder` is [1500][D].
std::vector<std::vector<float>> fullSequenceLogits(const Ventriq::Networks::WhisperCheckpoint& checkpoint,
    const std::vector<float>& encoder, const std::vector<int>& tokens);

} // namespace Tavrin::Testing
