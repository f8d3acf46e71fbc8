// TorchCheckpointFuzzer.cpp - arbitrary bytes as a saved state dict's zip archive: refused with the
// reader's own error, or every floating tensor it lists (up to a size) reads with the listed shape.
#include "ParakeetASR/Nemo/TorchCheckpoint.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        ParakeetASR::Nemo::TorchCheckpoint checkpoint(
            std::span(reinterpret_cast<const std::byte*>(data), size), "model_weights.ckpt");
        for (const auto& [name, description] : checkpoint.describe()) {
            // Saturating, so that a shape whose product overflows still reaches the reader's own check.
            std::int64_t elements = 1;
            for (std::int64_t extent : description.shape) {
                if (extent == 0) {
                    elements = 0;
                    break;
                }
                if (__builtin_mul_overflow(elements, extent, &elements))
                    elements = std::numeric_limits<std::int64_t>::max();
            }
            if (!description.floating || elements > (1 << 20))
                continue;
            if (checkpoint.read(name).shape() != description.shape)
                __builtin_trap();
        }
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    }
    return 0;
}
