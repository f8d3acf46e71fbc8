// WhisperDimensions.h - the sizes of a Whisper network and the tensors its weights must hold.
//
// Read from a checkpoint's config.json (and generation_config.json for the alignment heads) or from the
// metadata of a compiled weight file, which carries the same keys. Plain data; any thread.
#pragma once

#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ventriq::Networks {

// One tensor a network needs: its name (without the checkpoint's "model." prefix) and shape.
struct WhisperTensorLayout {
    std::string name;
    Platform::Tensor::Shape shape;
};

struct WhisperDimensions {
    // Samples per window at 16 kHz, mel frames per window and encoder positions per window.
    static constexpr std::int64_t windowSamples = 480000;
    static constexpr std::int64_t melFrames = 3000;
    static constexpr std::int64_t audioPositions = 1500;

    std::int64_t modelWidth = 0; // d_model
    std::int64_t encoderLayers = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t encoderHeads = 0;
    std::int64_t decoderHeads = 0;
    std::int64_t encoderFeedForward = 0;
    std::int64_t decoderFeedForward = 0;
    std::int64_t melBins = 0; // 80, or 128 for the v3 front end
    std::int64_t textPositions = 0; // learned decoder positions (448)
    std::int64_t vocabularySize = 0;
    // (decoder layer, head) pairs whose cross-attention gives word timings; may be empty.
    std::vector<std::pair<std::int64_t, std::int64_t>> alignmentHeads;

    // Reads config.json and, when `generationConfig` names an existing file, its "alignment_heads". Both
    // must be regular files whose links stay inside the folder of `config`. Throws WhisperCheckpointError
    // (missingFile, malformedConfig, outsideFolder) naming the file and key at fault.
    static WhisperDimensions fromConfig(
        const std::filesystem::path& config, const std::filesystem::path& generationConfig = {});
    // "alignment_heads" of a generation_config.json text: [[layer, head], ...]; nothing when the key is
    // absent. Throws WhisperCheckpointError (malformedConfig) naming `file` for anything else.
    static std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> alignmentHeadsFromGenerationConfig(
        std::string_view text, const std::filesystem::path& file);
    // Reads the metadata of a compiled weight file (written by metadata()); `file` labels errors. Sizes are
    // plain decimal digits (no sign, spaces or other text).
    static WhisperDimensions fromMetadata(
        const std::map<std::string, std::string>& metadata, const std::filesystem::path& file);
    std::map<std::string, std::string> metadata() const;

    // Throws WhisperCheckpointError (malformedConfig) when a size is out of range, the heads do not divide
    // the width, the mel bins are not 80 or 128, or an alignment head lies outside the decoder.
    void validate(const std::filesystem::path& file) const;

    std::vector<WhisperTensorLayout> encoderTensors() const;
    std::vector<WhisperTensorLayout> decoderTensors() const;
};

// Checks that every tensor of `layouts` is in `tensors` with its shape and a float16 or float32 type.
// Throws WhisperCheckpointError (missingTensor, wrongTensor) naming the tensor and `file`.
void checkWhisperTensors(const std::map<std::string, Platform::Tensor::Tensor>& tensors,
    const std::vector<WhisperTensorLayout>& layouts, const std::filesystem::path& file);
// The same check on the entries of weight-file headers.
void checkWhisperTensors(const std::map<std::string, Platform::Tensor::SafetensorsEntry>& entries,
    const std::vector<WhisperTensorLayout>& layouts, const std::filesystem::path& file);

// The real location of `file` when it is a regular file that, links followed, stays inside `folder` (by
// default the folder that holds it); nothing when there is no such file. Throws WhisperCheckpointError
// (outsideFolder) for a file that leads out of the folder. Blocks on the disk.
std::optional<std::filesystem::path> whisperFileInsideFolder(
    const std::filesystem::path& file, const std::filesystem::path& folder = {});

} // namespace Ventriq::Networks
