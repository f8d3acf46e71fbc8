// NemoConfigurationFuzzer.cpp - arbitrary text as an archive's model_config.yaml (or a checkpoint's
// config.json, which is YAML too): refused with the reader's own error, or a configuration whose weight
// count and tensor list stay small enough to build.
#include "ParakeetASR/Nemo/NemoConfiguration.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto configuration
            = ParakeetASR::Nemo::readNemoConfiguration(std::string(reinterpret_cast<const char*>(data), size));
        const auto& checkpoint = configuration.checkpoint;
        if (checkpoint.parameterCount() <= 0 || checkpoint.hop < 1 || checkpoint.window > checkpoint.fftSize)
            __builtin_trap();
        if (checkpoint.expectedTensors().size() > 100000)
            __builtin_trap();
        checkpoint.recogniserConfigJson();
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    }
    return 0;
}
