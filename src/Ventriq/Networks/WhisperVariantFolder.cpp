// WhisperVariantFolder.cpp - manifests of the three compiled models and the folder writer.
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperCheckpoint.h"

namespace Ventriq::Networks::WhisperVariantFolder {
namespace {

    namespace fs = std::filesystem;
    using Platform::ModelRuntime::CompiledModelManifest;
    using Platform::ModelRuntime::MLFeatureDescription;
    using Type = Platform::ModelRuntime::MLMultiArrayDataType;

    std::map<std::string, Platform::Tensor::Tensor> select(
        const std::map<std::string, Platform::Tensor::Tensor>& tensors, const std::vector<WhisperTensorLayout>& layouts)
    {
        std::map<std::string, Platform::Tensor::Tensor> chosen;
        for (const auto& layout : layouts)
            chosen.emplace(layout.name, tensors.at(layout.name));
        return chosen;
    }

    void writeModel(const fs::path& folder, const CompiledModelManifest& manifest,
        const std::map<std::string, Platform::Tensor::Tensor>& tensors,
        const std::map<std::string, std::string>& metadata)
    {
        fs::create_directories(folder);
        if (!manifest.weightFiles.empty())
            Platform::Tensor::Safetensors::save(folder / weightFile, tensors, metadata);
        manifest.write(folder);
    }

} // namespace

CompiledModelManifest melSpectrogramManifest(const WhisperDimensions& dimensions)
{
    CompiledModelManifest manifest;
    manifest.architecture = std::string(melSpectrogramArchitecture);
    manifest.description.inputs
        = { MLFeatureDescription { "audio", { WhisperDimensions::windowSamples }, Type::float32 } };
    manifest.description.outputs = { MLFeatureDescription {
        "melspectrogram_features", { 1, dimensions.melBins, 1, WhisperDimensions::melFrames }, Type::float32 } };
    return manifest;
}

CompiledModelManifest audioEncoderManifest(const WhisperDimensions& dimensions)
{
    CompiledModelManifest manifest;
    manifest.architecture = std::string(audioEncoderArchitecture);
    manifest.description.inputs = { MLFeatureDescription {
        "melspectrogram_features", { 1, dimensions.melBins, 1, WhisperDimensions::melFrames }, Type::float32 } };
    manifest.description.outputs = { MLFeatureDescription {
        "encoder_output_embeds", { 1, dimensions.modelWidth, 1, WhisperDimensions::audioPositions }, Type::float16 } };
    manifest.weightFiles = { std::string(weightFile) };
    return manifest;
}

CompiledModelManifest textDecoderManifest(const WhisperDimensions& dimensions)
{
    const std::int64_t embed = dimensions.decoderLayers * dimensions.modelWidth;
    CompiledModelManifest manifest;
    manifest.architecture = std::string(textDecoderArchitecture);
    manifest.description.inputs = {
        { "input_ids", { 1 }, Type::int32 },
        { "cache_length", { 1 }, Type::int32 },
        { "key_cache", { 1, embed, 1, cacheLength }, Type::float16 },
        { "value_cache", { 1, embed, 1, cacheLength }, Type::float16 },
        { "kv_cache_update_mask", { 1, cacheLength }, Type::int32 },
        { "encoder_output_embeds", { 1, dimensions.modelWidth, 1, WhisperDimensions::audioPositions }, Type::float16 },
        { "decoder_key_padding_mask", { 1, cacheLength }, Type::float16 },
    };
    manifest.description.outputs = {
        { "logits", { 1, 1, dimensions.vocabularySize }, Type::float16 },
        { "key_cache_updates", { 1, embed, 1, 1 }, Type::float16 },
        { "value_cache_updates", { 1, embed, 1, 1 }, Type::float16 },
    };
    if (!dimensions.alignmentHeads.empty())
        manifest.description.outputs.push_back(
            { "alignment_heads_weights", { 1, WhisperDimensions::audioPositions }, Type::float16 });
    manifest.weightFiles = { std::string(weightFile) };
    return manifest;
}

void make(const fs::path& checkpointFolder, const fs::path& destination)
{
    const WhisperCheckpoint checkpoint = WhisperCheckpoint::read(checkpointFolder);
    const WhisperDimensions& dimensions = checkpoint.dimensions;
    const auto metadata = dimensions.metadata();
    writeModel(destination / melSpectrogramFolder, melSpectrogramManifest(dimensions), {}, metadata);
    writeModel(destination / audioEncoderFolder, audioEncoderManifest(dimensions),
        select(checkpoint.tensors, dimensions.encoderTensors()), metadata);
    writeModel(destination / textDecoderFolder, textDecoderManifest(dimensions),
        select(checkpoint.tensors, dimensions.decoderTensors()), metadata);
    if (checkpoint.tokenizerFile)
        fs::copy_file(*checkpoint.tokenizerFile, destination / "tokenizer.json", fs::copy_options::overwrite_existing);
}

} // namespace Ventriq::Networks::WhisperVariantFolder
