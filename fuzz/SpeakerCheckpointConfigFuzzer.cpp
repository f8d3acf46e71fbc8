// SpeakerCheckpointConfigFuzzer.cpp - arbitrary text as a speaker checkpoint's config.yaml: refused with
// the reader's own error, or plain values whose lookups answer or refuse without anything else escaping.
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "SpeechVAD/CheckpointReading.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const SpeechVAD::CheckpointReading::ConfigValues config(
            std::string(reinterpret_cast<const char*>(data), size), "config.yaml");
        for (const char* path : { "model", "model.lstm.hidden_size", "model_args.embed_dim", "task.duration" }) {
            try {
                config.text(path);
                config.integer(path);
                config.flag(path);
            } catch (const ParakeetASR::Networks::ModelFolderError&) {
            }
        }
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    }
    return 0;
}
