// WhisperDimensions.cpp - reading and checking Whisper sizes, and the tensor lists they imply.
#include "Ventriq/Networks/WhisperDimensions.h"

#include "Ventriq/Networks/WhisperCheckpointError.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace Ventriq::Networks {
namespace {

    using Kind = WhisperCheckpointError::Kind;
    using Platform::Tensor::Shape;

    constexpr std::uintmax_t maxConfigSize = 1 << 20;

    struct SizeKey {
        const char* name;
        std::int64_t WhisperDimensions::*field;
        std::int64_t maximum;
    };

    constexpr SizeKey sizeKeys[] = {
        { "d_model", &WhisperDimensions::modelWidth, 8192 },
        { "encoder_layers", &WhisperDimensions::encoderLayers, 256 },
        { "decoder_layers", &WhisperDimensions::decoderLayers, 256 },
        { "encoder_attention_heads", &WhisperDimensions::encoderHeads, 256 },
        { "decoder_attention_heads", &WhisperDimensions::decoderHeads, 256 },
        { "encoder_ffn_dim", &WhisperDimensions::encoderFeedForward, 65536 },
        { "decoder_ffn_dim", &WhisperDimensions::decoderFeedForward, 65536 },
        { "num_mel_bins", &WhisperDimensions::melBins, 128 },
        { "max_target_positions", &WhisperDimensions::textPositions, 4096 },
        { "vocab_size", &WhisperDimensions::vocabularySize, 1 << 20 },
    };

    [[noreturn]] void malformed(const std::filesystem::path& file, const std::string& reason)
    {
        throw WhisperCheckpointError(Kind::malformedConfig, file, reason);
    }

    nlohmann::json parseObject(std::string_view text, const std::filesystem::path& file)
    {
        try {
            auto json = nlohmann::json::parse(text);
            if (!json.is_object())
                malformed(file, "not a JSON object");
            return json;
        } catch (const nlohmann::json::exception& parseError) {
            malformed(file, std::string("not valid JSON (") + parseError.what() + ")");
        }
    }

    // Reads a configuration file that must lie inside its folder.
    nlohmann::json readJson(const std::filesystem::path& file)
    {
        const auto real = whisperFileInsideFolder(file);
        if (!real)
            throw WhisperCheckpointError(Kind::missingFile, file, "missing or unreadable");
        std::error_code error;
        const auto size = std::filesystem::file_size(*real, error);
        if (error)
            throw WhisperCheckpointError(Kind::missingFile, file, "missing or unreadable");
        if (size > maxConfigSize)
            malformed(file, "larger than 1 MiB");
        std::ifstream stream(*real, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        if (!stream)
            throw WhisperCheckpointError(Kind::missingFile, file, "unreadable");
        return parseObject(text.str(), file);
    }

    // A size written by metadata(): decimal digits only, so " 64" or "+64" is not taken for 64.
    std::optional<std::int64_t> plainSize(const std::string& text)
    {
        if (text.empty() || text.size() > 18)
            return std::nullopt;
        std::int64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> parseAlignmentHeads(
        const nlohmann::json& value, const std::filesystem::path& file)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> heads;
        if (!value.is_array() || value.size() > 4096)
            malformed(file, "alignment_heads is not a list of [layer, head] pairs");
        for (const auto& pair : value) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_integer() || !pair[1].is_number_integer())
                malformed(file, "alignment_heads is not a list of [layer, head] pairs");
            heads.emplace_back(pair[0].get<std::int64_t>(), pair[1].get<std::int64_t>());
        }
        return heads;
    }

    std::string shapeText(const Shape& shape)
    {
        std::string text = "[";
        for (std::size_t i = 0; i < shape.size(); ++i)
            text += (i ? ", " : "") + std::to_string(shape[i]);
        return text + "]";
    }

    void addAttention(std::vector<WhisperTensorLayout>& layouts, const std::string& prefix, std::int64_t width)
    {
        layouts.push_back({ prefix + ".q_proj.weight", { width, width } });
        layouts.push_back({ prefix + ".q_proj.bias", { width } });
        layouts.push_back({ prefix + ".k_proj.weight", { width, width } });
        layouts.push_back({ prefix + ".v_proj.weight", { width, width } });
        layouts.push_back({ prefix + ".v_proj.bias", { width } });
        layouts.push_back({ prefix + ".out_proj.weight", { width, width } });
        layouts.push_back({ prefix + ".out_proj.bias", { width } });
    }

    void addNorm(std::vector<WhisperTensorLayout>& layouts, const std::string& prefix, std::int64_t width)
    {
        layouts.push_back({ prefix + ".weight", { width } });
        layouts.push_back({ prefix + ".bias", { width } });
    }

    void addFeedForward(
        std::vector<WhisperTensorLayout>& layouts, const std::string& prefix, std::int64_t width, std::int64_t hidden)
    {
        layouts.push_back({ prefix + ".fc1.weight", { hidden, width } });
        layouts.push_back({ prefix + ".fc1.bias", { hidden } });
        layouts.push_back({ prefix + ".fc2.weight", { width, hidden } });
        layouts.push_back({ prefix + ".fc2.bias", { width } });
    }

} // namespace

WhisperDimensions WhisperDimensions::fromConfig(
    const std::filesystem::path& config, const std::filesystem::path& generationConfig)
{
    const nlohmann::json json = readJson(config);
    WhisperDimensions dimensions;
    for (const SizeKey& key : sizeKeys) {
        const auto value = json.find(key.name);
        if (value == json.end() || !value->is_number_integer())
            malformed(config, std::string("\"") + key.name + "\" is missing or not an integer");
        dimensions.*key.field = value->get<std::int64_t>();
    }
    const auto source = json.find("max_source_positions");
    if (source != json.end() && (!source->is_number_integer() || source->get<std::int64_t>() != audioPositions))
        malformed(config, "\"max_source_positions\" must be 1500 (30-second windows)");
    dimensions.validate(config);
    std::error_code error;
    if (!generationConfig.empty()
        && std::filesystem::exists(std::filesystem::symlink_status(generationConfig, error))) {
        const nlohmann::json generation = readJson(generationConfig);
        const auto heads = generation.find("alignment_heads");
        if (heads != generation.end())
            dimensions.alignmentHeads = parseAlignmentHeads(*heads, generationConfig);
        dimensions.validate(generationConfig);
    }
    return dimensions;
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> WhisperDimensions::alignmentHeadsFromGenerationConfig(
    std::string_view text, const std::filesystem::path& file)
{
    const nlohmann::json generation = parseObject(text, file);
    const auto heads = generation.find("alignment_heads");
    if (heads == generation.end())
        return std::nullopt;
    return parseAlignmentHeads(*heads, file);
}

WhisperDimensions WhisperDimensions::fromMetadata(
    const std::map<std::string, std::string>& metadata, const std::filesystem::path& file)
{
    WhisperDimensions dimensions;
    for (const SizeKey& key : sizeKeys) {
        const auto value = metadata.find(key.name);
        const auto size = value == metadata.end() ? std::nullopt : plainSize(value->second);
        if (!size)
            malformed(file, std::string("metadata \"") + key.name + "\" is missing or not an integer");
        dimensions.*key.field = *size;
    }
    const auto heads = metadata.find("alignment_heads");
    if (heads != metadata.end()) {
        try {
            dimensions.alignmentHeads = parseAlignmentHeads(nlohmann::json::parse(heads->second), file);
        } catch (const nlohmann::json::exception&) {
            malformed(file, "metadata \"alignment_heads\" is not JSON");
        }
    }
    dimensions.validate(file);
    return dimensions;
}

std::map<std::string, std::string> WhisperDimensions::metadata() const
{
    std::map<std::string, std::string> values;
    for (const SizeKey& key : sizeKeys)
        values[key.name] = std::to_string(this->*key.field);
    nlohmann::json heads = nlohmann::json::array();
    for (const auto& [layer, head] : alignmentHeads)
        heads.push_back({ layer, head });
    values["alignment_heads"] = heads.dump();
    return values;
}

void WhisperDimensions::validate(const std::filesystem::path& file) const
{
    for (const SizeKey& key : sizeKeys) {
        const std::int64_t value = this->*key.field;
        if (value < 1 || value > key.maximum)
            malformed(file,
                std::string("\"") + key.name + "\" is " + std::to_string(value) + ", outside 1 to "
                    + std::to_string(key.maximum));
    }
    if (melBins != 80 && melBins != 128)
        malformed(file, "\"num_mel_bins\" must be 80 or 128");
    if (modelWidth % encoderHeads != 0 || modelWidth % decoderHeads != 0)
        malformed(file, "the attention heads do not divide \"d_model\"");
    for (const auto& [layer, head] : alignmentHeads) {
        if (layer < 0 || layer >= decoderLayers || head < 0 || head >= decoderHeads)
            malformed(file,
                "alignment head [" + std::to_string(layer) + ", " + std::to_string(head)
                    + "] lies outside the decoder");
    }
}

std::vector<WhisperTensorLayout> WhisperDimensions::encoderTensors() const
{
    const std::int64_t d = modelWidth;
    std::vector<WhisperTensorLayout> layouts {
        { "encoder.conv1.weight", { d, melBins, 3 } },
        { "encoder.conv1.bias", { d } },
        { "encoder.conv2.weight", { d, d, 3 } },
        { "encoder.conv2.bias", { d } },
        { "encoder.embed_positions.weight", { audioPositions, d } },
    };
    for (std::int64_t layer = 0; layer < encoderLayers; ++layer) {
        const std::string prefix = "encoder.layers." + std::to_string(layer);
        addNorm(layouts, prefix + ".self_attn_layer_norm", d);
        addAttention(layouts, prefix + ".self_attn", d);
        addNorm(layouts, prefix + ".final_layer_norm", d);
        addFeedForward(layouts, prefix, d, encoderFeedForward);
    }
    addNorm(layouts, "encoder.layer_norm", d);
    return layouts;
}

std::vector<WhisperTensorLayout> WhisperDimensions::decoderTensors() const
{
    const std::int64_t d = modelWidth;
    std::vector<WhisperTensorLayout> layouts {
        { "decoder.embed_tokens.weight", { vocabularySize, d } },
        { "decoder.embed_positions.weight", { textPositions, d } },
    };
    for (std::int64_t layer = 0; layer < decoderLayers; ++layer) {
        const std::string prefix = "decoder.layers." + std::to_string(layer);
        addNorm(layouts, prefix + ".self_attn_layer_norm", d);
        addAttention(layouts, prefix + ".self_attn", d);
        addNorm(layouts, prefix + ".encoder_attn_layer_norm", d);
        addAttention(layouts, prefix + ".encoder_attn", d);
        addNorm(layouts, prefix + ".final_layer_norm", d);
        addFeedForward(layouts, prefix, d, decoderFeedForward);
    }
    addNorm(layouts, "decoder.layer_norm", d);
    return layouts;
}

namespace {

    using TensorLookup = std::function<std::optional<std::pair<Shape, Platform::Tensor::DType>>(const std::string&)>;

    void checkLayouts(
        const TensorLookup& lookup, const std::vector<WhisperTensorLayout>& layouts, const std::filesystem::path& file)
    {
        using Platform::Tensor::DType;
        for (const WhisperTensorLayout& layout : layouts) {
            const auto found = lookup(layout.name);
            if (!found)
                throw WhisperCheckpointError(Kind::missingTensor, file, "tensor '" + layout.name + "' is missing");
            const auto& [shape, dtype] = *found;
            if (shape != layout.shape)
                throw WhisperCheckpointError(Kind::wrongTensor, file,
                    "tensor '" + layout.name + "' has shape " + shapeText(shape) + ", expected "
                        + shapeText(layout.shape));
            if (dtype != DType::f16 && dtype != DType::f32)
                throw WhisperCheckpointError(Kind::wrongTensor, file,
                    "tensor '" + layout.name + "' is " + std::string(Platform::Tensor::dtypeName(dtype))
                        + ", expected F16 or F32");
        }
    }

} // namespace

void checkWhisperTensors(const std::map<std::string, Platform::Tensor::Tensor>& tensors,
    const std::vector<WhisperTensorLayout>& layouts, const std::filesystem::path& file)
{
    checkLayouts(
        [&](const std::string& name) -> std::optional<std::pair<Shape, Platform::Tensor::DType>> {
            const auto found = tensors.find(name);
            if (found == tensors.end())
                return std::nullopt;
            return std::pair { found->second.shape(), found->second.dtype() };
        },
        layouts, file);
}

void checkWhisperTensors(const std::map<std::string, Platform::Tensor::SafetensorsEntry>& entries,
    const std::vector<WhisperTensorLayout>& layouts, const std::filesystem::path& file)
{
    checkLayouts(
        [&](const std::string& name) -> std::optional<std::pair<Shape, Platform::Tensor::DType>> {
            const auto found = entries.find(name);
            if (found == entries.end())
                return std::nullopt;
            return std::pair { found->second.shape, found->second.dtype };
        },
        layouts, file);
}

std::optional<std::filesystem::path> whisperFileInsideFolder(
    const std::filesystem::path& file, const std::filesystem::path& within)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = !within.empty() ? within : file.has_parent_path() ? file.parent_path() : fs::path(".");
    const fs::path realFolder = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    const fs::path real = fs::canonical(file, error);
    if (error)
        return std::nullopt;
    const fs::path relative = real.lexically_relative(realFolder);
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute())
        throw WhisperCheckpointError(Kind::outsideFolder, file, "a link that leads out of its folder");
    if (!fs::is_regular_file(real, error))
        return std::nullopt;
    return real;
}

} // namespace Ventriq::Networks
