// SortformerConfigurationFuzzer.cpp - arbitrary text as a Sortformer archive's model_config.yaml: refused
// with the reader's own error, or a configuration whose tensor list stays small enough to build.
#include "ParakeetASR/Nemo/NemoConfiguration.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "SpeechVAD/Diarization/SortformerCheckpointConfig.h"
#include "SpeechVAD/Diarization/SortformerConversionError.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto values = ParakeetASR::Nemo::readNemoYaml(std::string(reinterpret_cast<const char*>(data), size));
        const auto config = SpeechVAD::SortformerCheckpointConfig::fromJson(values, "model_config.yaml");
        if (config.hop < 1 || config.window > config.fftSize || config.hidden % config.transformerHeads != 0)
            __builtin_trap();
        if (config.networkTensors().size() > 100000)
            __builtin_trap();
        config.diarizerConfigJson(112, 188, 40);
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    } catch (const SpeechVAD::SortformerConversionError&) {
    }
    return 0;
}
