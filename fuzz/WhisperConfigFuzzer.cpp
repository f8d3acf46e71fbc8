// WhisperConfigFuzzer.cpp - arbitrary text as a downloaded checkpoint's config.json: read and validated, or
// refused with the checkpoint error, never a crash; sizes it accepts give tensor lists small enough to build.
#include "FuzzScratch.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"
#include "Ventriq/Networks/WhisperDimensions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Ventriq::Networks::WhisperCheckpointError;
    using Ventriq::Networks::WhisperDimensions;
    const auto config = FuzzScratch::folder("whisper-config") / "config.json";
    if (!FuzzScratch::write(config, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    try {
        const WhisperDimensions dimensions = WhisperDimensions::fromConfig(config);
        dimensions.validate("config.json");
        if (dimensions.encoderTensors().size() + dimensions.decoderTensors().size() > 100000)
            __builtin_trap();
        // Accepted sizes survive the weight-file metadata they are written into.
        const auto again = WhisperDimensions::fromMetadata(dimensions.metadata(), "model.safetensors");
        if (again.modelWidth != dimensions.modelWidth || again.vocabularySize != dimensions.vocabularySize)
            __builtin_trap();
    } catch (const WhisperCheckpointError&) {
    }
    return 0;
}
