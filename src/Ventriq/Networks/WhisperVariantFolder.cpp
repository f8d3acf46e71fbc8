// WhisperVariantFolder.cpp - manifests of the three compiled models and the folder writer.
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperCheckpoint.h"

#include <memory>

namespace Ventriq::Networks::WhisperVariantFolder {
namespace {

    namespace fs = std::filesystem;
    using Platform::ModelRuntime::CompiledModelManifest;
    using Platform::ModelRuntime::MLFeatureDescription;
    using Type = Platform::ModelRuntime::MLMultiArrayDataType;

    using Readers = std::map<fs::path, std::unique_ptr<Platform::Tensor::SafetensorsReader>>;

    // Writes one compiled model, copying its tensors from the checkpoint one at a time, so no more than one
    // tensor is ever in memory.
    void writeModel(const fs::path& folder, const CompiledModelManifest& manifest,
        const WhisperCheckpointIndex& checkpoint, const std::vector<WhisperTensorLayout>& layouts, Readers& readers,
        const std::map<std::string, std::string>& metadata)
    {
        // Missing parent folders are created too and an existing folder is no error, so the first
        // call from make() also brings the destination itself into being.
        fs::create_directories(folder);
        // The mel manifest names no weight file, so for it the layouts, readers and metadata go
        // unused and only the manifest is written.
        if (!manifest.weightFiles.empty()) {
            std::vector<Platform::Tensor::SafetensorsWriter::Planned> planned;
            for (const auto& layout : layouts) {
                // Type and shape come from the checkpoint's own entry, not from the layout, which
                // is how weights keep their stored element type. A name the index lacks makes at()
                // throw std::out_of_range.
                const auto& entry = checkpoint.tensors.at(layout.name).entry;
                planned.push_back({ layout.name, entry.dtype, entry.shape });
            }
            // The whole plan is needed before any data, because a safetensors file starts with a
            // header giving the type, shape and offsets of its tensors.
            Platform::Tensor::SafetensorsWriter writer(folder / weightFile, std::move(planned), metadata);
            // The writer decides the order of the tensors, so the loop follows order() and looks
            // each source up by name instead of walking the layouts.
            for (const auto& next : writer.order()) {
                const WhisperCheckpointTensor& source = checkpoint.tensors.at(next.name);
                // Indexing inserts a null pointer for a file not seen before, and the reference
                // lets the next step fill that map slot. A checkpoint split into two files thus
                // opens two readers, however many tensors they hold.
                auto& reader = readers[source.file];
                if (!reader)
                    reader = std::make_unique<Platform::Tensor::SafetensorsReader>(source.file);
                writer.write(next.name, reader->read(source.entry));
            }
            writer.finish();
        }
        // The manifest goes last, so a throw while the weights are copied leaves this call's
        // manifest unwritten.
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
    // Name, shape and float16 type equal the decoder's input of the same name; change both
    // together.
    manifest.description.outputs = { MLFeatureDescription {
        "encoder_output_embeds", { 1, dimensions.modelWidth, 1, WhisperDimensions::audioPositions }, Type::float16 } };
    manifest.weightFiles = { std::string(weightFile) };
    return manifest;
}

CompiledModelManifest textDecoderManifest(const WhisperDimensions& dimensions)
{
    // The caches stack the decoder layers along one axis: 4 layers of width 384 give 1536, hence
    // caches of [1, 1536, 1, 224] and updates of [1, 1536, 1, 1], one position per step.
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
    // Appended last, so the three fixed outputs keep their positions whether or not this one
    // exists.
    if (!dimensions.alignmentHeads.empty())
        manifest.description.outputs.push_back(
            { "alignment_heads_weights", { 1, WhisperDimensions::audioPositions }, Type::float16 });
    manifest.weightFiles = { std::string(weightFile) };
    return manifest;
}

void make(const fs::path& checkpointFolder, const fs::path& destination)
{
    // Runs before anything is written, so a checkpoint rejected here leaves the destination
    // untouched. The dimensions below are a reference into this object, which must outlive them.
    const WhisperCheckpointIndex checkpoint = WhisperCheckpointIndex::inspect(checkpointFolder);
    const WhisperDimensions& dimensions = checkpoint.dimensions;
    const auto metadata = dimensions.metadata();
    // Shared by the three calls, so a file opened for the encoder's tensors is reused for the
    // decoder's; the readers stay open until make() returns.
    Readers readers;
    writeModel(
        destination / melSpectrogramFolder, melSpectrogramManifest(dimensions), checkpoint, {}, readers, metadata);
    writeModel(destination / audioEncoderFolder, audioEncoderManifest(dimensions), checkpoint,
        dimensions.encoderTensors(), readers, metadata);
    writeModel(destination / textDecoderFolder, textDecoderManifest(dimensions), checkpoint,
        dimensions.decoderTensors(), readers, metadata);
    // Without overwrite_existing, a second run into the same destination would throw on the first
    // tokenizer file already there.
    for (const auto& [name, source] : checkpoint.tokenizerFiles)
        fs::copy_file(source, destination / name, fs::copy_options::overwrite_existing);
}

} // namespace Ventriq::Networks::WhisperVariantFolder
