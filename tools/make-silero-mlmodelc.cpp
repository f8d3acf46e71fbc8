// make-silero-mlmodelc - makes silero_vad.mlmodelc, the compiled model folder of the Silero
// voice-activity network, from its model.safetensors.
//
//   make-silero-mlmodelc <model.safetensors> <destination folder>
//
// writes <destination folder>/silero_vad.mlmodelc/{model.json, model.safetensors}; the destination
// folder is then a model folder of the coreml variant.
#include "SpeechVAD/SileroCompiledModel.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <model.safetensors> <destination folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path weights = argv[1];
    const std::filesystem::path destination
        = std::filesystem::path(argv[2]) / SpeechVAD::SileroCompiledModel::folderName;
    try {
        SpeechVAD::SileroCompiledModel::make(weights, destination);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-silero-mlmodelc: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", destination.c_str());
    return 0;
}
