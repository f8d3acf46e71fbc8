// GenerationConfigFuzzer.cpp - arbitrary text as a downloaded generation_config.json: its alignment heads
// are read or refused with the checkpoint error, never a crash; heads the sizes accept lie in the decoder.
#include "Ventriq/Networks/WhisperCheckpointError.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Ventriq::Networks::WhisperCheckpointError;
    using Ventriq::Networks::WhisperDimensions;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    WhisperDimensions dimensions;
    dimensions.modelWidth = 64;
    dimensions.encoderLayers = dimensions.decoderLayers = 2;
    dimensions.encoderHeads = dimensions.decoderHeads = 4;
    dimensions.encoderFeedForward = dimensions.decoderFeedForward = 256;
    dimensions.melBins = 80;
    dimensions.textPositions = 448;
    dimensions.vocabularySize = 51865;
    try {
        const auto heads = WhisperDimensions::alignmentHeadsFromGenerationConfig(text, "generation_config.json");
        if (!heads)
            return 0;
        dimensions.alignmentHeads = *heads;
        dimensions.validate("generation_config.json");
    } catch (const WhisperCheckpointError&) {
        return 0;
    }
    for (const auto& [layer, head] : dimensions.alignmentHeads) {
        if (layer < 0 || layer >= dimensions.decoderLayers || head < 0 || head >= dimensions.decoderHeads)
            __builtin_trap();
    }
    // Accepted heads survive the weight-file metadata they are written into.
    const auto again = WhisperDimensions::fromMetadata(dimensions.metadata(), "model.safetensors");
    if (again.alignmentHeads != dimensions.alignmentHeads)
        __builtin_trap();
    return 0;
}
