// CheckpointReading.h - what converting a publisher's checkpoint into a model folder of this module
// needs: tensors taken by name with their shapes checked, the configuration file's plain values by dotted
// path, and the converted weights checked and written.
//
// Plain functions over a tensor source and text; any thread, one source per thread.
#pragma once

#include "ParakeetASR/Networks/TensorSource.h"
#include "Platform/Tensor/nn/Module.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace SpeechVAD::CheckpointReading {

// "[a, b, c]"
std::string shapeText(const Platform::Tensor::Shape& shape);

// The floating-point tensor `name` of `source` as float32, which must have `shape`. Throws
// ParakeetASR::Networks::ModelFolderError naming the file and the tensor when it is missing, not
// floating-point or of another shape.
Platform::Tensor::Tensor take(ParakeetASR::Networks::TensorSource& source,
    const std::map<std::string, ParakeetASR::Networks::TensorDescription>& described, const std::string& name,
    const Platform::Tensor::Shape& shape);

// The scalar values of a YAML configuration by dotted path ("model.lstm.hidden_size"); lists and empty
// values are left out. Throws ModelFolderError naming `fileName` for text that is not YAML, longer than
// 64 KiB, nested deeper than 16 levels or with more than 10,000 values.
class ConfigValues {
public:
    ConfigValues(const std::string& yaml, std::string fileName);

    std::optional<std::string> text(const std::string& path) const;
    // Throws ModelFolderError when the value is there but not a whole number or not true/false.
    std::optional<long long> integer(const std::string& path) const;
    std::optional<bool> flag(const std::string& path) const;

    // Throws ModelFolderError "<file>: '<path>' is <value>; only <expected> can be converted" unless the
    // value is absent or `accepted`.
    void expect(const std::string& path, bool accepted, const std::string& expected) const;

    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName;
    std::map<std::string, std::string> m_values;
};

// The text of a small file (configuration), at most `limit` bytes. Throws ModelFolderError naming the
// file when it is missing, unreadable or longer.
std::string readSmallFile(const std::filesystem::path& file, std::size_t limit = 64 * 1024);

// Throws ModelFolderError naming `fileName` and the tensor when a converted value is not finite.
void requireFinite(const Platform::Tensor::nn::ParameterMap& weights, const std::string& fileName);

// Writes <folder>/model.safetensors in one step (a temporary file renamed into place), so that the
// file is either complete or absent. Throws SafetensorsError or std::filesystem::filesystem_error.
void writeWeights(const Platform::Tensor::nn::ParameterMap& weights, const std::filesystem::path& folder);

} // namespace SpeechVAD::CheckpointReading
