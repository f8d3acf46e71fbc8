#include "SpeechVAD/CheckpointReading.h"

#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/Tensor/Safetensors.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <fstream>

namespace SpeechVAD::CheckpointReading {

namespace fs = std::filesystem;
using ParakeetASR::Networks::ModelFolderError;
using Platform::Tensor::Tensor;

namespace {

    constexpr std::size_t longestConfiguration = 64 * 1024;
    constexpr int deepestNesting = 16;
    constexpr std::size_t mostValues = 10'000;

    void flatten(const YAML::Node& node, const std::string& path, int depth, std::map<std::string, std::string>& values,
        const std::string& fileName)
    {
        if (depth > deepestNesting || values.size() > mostValues)
            throw ModelFolderError(fileName + ": nested too deep or too large");
        if (node.IsScalar()) {
            values[path] = node.Scalar();
            return;
        }
        if (!node.IsMap())
            return;
        for (const auto& entry : node) {
            if (!entry.first.IsScalar())
                continue;
            const std::string key = entry.first.Scalar();
            flatten(entry.second, path.empty() ? key : path + "." + key, depth + 1, values, fileName);
        }
    }

} // namespace

std::string shapeText(const Platform::Tensor::Shape& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

Tensor take(ParakeetASR::Networks::TensorSource& source,
    const std::map<std::string, ParakeetASR::Networks::TensorDescription>& described, const std::string& name,
    const Platform::Tensor::Shape& shape)
{
    auto found = described.find(name);
    if (found == described.end())
        throw ModelFolderError(source.fileName() + ": tensor '" + name + "' is missing");
    if (!found->second.floating)
        throw ModelFolderError(source.fileName() + ": tensor '" + name + "' is not floating-point");
    if (found->second.shape != shape)
        throw ModelFolderError(source.fileName() + ": tensor '" + name + "' has shape " + shapeText(found->second.shape)
            + ", expected " + shapeText(shape));
    Tensor tensor = source.read(name).astype(Platform::Tensor::DType::f32);
    if (tensor.shape() != shape)
        throw ModelFolderError(source.fileName() + ": tensor '" + name + "' has shape " + shapeText(tensor.shape())
            + ", expected " + shapeText(shape));
    return tensor;
}

ConfigValues::ConfigValues(const std::string& yaml, std::string fileName)
    : m_fileName(std::move(fileName))
{
    if (yaml.size() > longestConfiguration)
        throw ModelFolderError(m_fileName + ": too large for a configuration");
    try {
        flatten(YAML::Load(yaml), "", 0, m_values, m_fileName);
    } catch (const YAML::Exception& error) {
        throw ModelFolderError(m_fileName + ": not valid YAML (" + error.what() + ")");
    }
}

std::optional<std::string> ConfigValues::text(const std::string& path) const
{
    auto found = m_values.find(path);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::optional<long long> ConfigValues::integer(const std::string& path) const
{
    auto value = text(path);
    if (!value)
        return std::nullopt;
    std::size_t used = 0;
    long long number = 0;
    try {
        number = std::stoll(*value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value->size())
        throw ModelFolderError(m_fileName + ": '" + path + "' is not a whole number");
    return number;
}

std::optional<bool> ConfigValues::flag(const std::string& path) const
{
    auto value = text(path);
    if (!value)
        return std::nullopt;
    if (*value == "true" || *value == "True")
        return true;
    if (*value == "false" || *value == "False")
        return false;
    throw ModelFolderError(m_fileName + ": '" + path + "' is neither true nor false");
}

void ConfigValues::expect(const std::string& path, bool accepted, const std::string& expected) const
{
    if (accepted)
        return;
    throw ModelFolderError(
        m_fileName + ": '" + path + "' is " + text(path).value_or("") + "; only " + expected + " can be converted");
}

std::string readSmallFile(const fs::path& file, std::size_t limit)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || !fs::is_regular_file(file, error))
        throw ModelFolderError(file.filename().string() + ": missing");
    if (size > limit)
        throw ModelFolderError(file.filename().string() + ": too large for a configuration");
    std::ifstream stream(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!stream || static_cast<std::uintmax_t>(stream.gcount()) != size)
        throw ModelFolderError(file.filename().string() + ": cannot be read");
    return text;
}

void requireFinite(const Platform::Tensor::nn::ParameterMap& weights, const std::string& fileName)
{
    for (const auto& [name, tensor] : weights)
        for (float value : tensor.toFloats())
            if (!std::isfinite(value))
                throw ModelFolderError(fileName + ": converting gives values that are not finite in '" + name + "'");
}

void writeWeights(const Platform::Tensor::nn::ParameterMap& weights, const fs::path& folder)
{
    const fs::path target = folder / "model.safetensors";
    const fs::path staged = folder / ".model.safetensors.converting";
    try {
        Platform::Tensor::Safetensors::save(staged, weights);
        fs::rename(staged, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw;
    }
}

} // namespace SpeechVAD::CheckpointReading
