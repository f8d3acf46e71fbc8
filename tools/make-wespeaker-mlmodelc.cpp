// make-wespeaker-mlmodelc - makes wespeaker.mlmodelc, the compiled model folder of the speaker-embedding
// network, from its model.safetensors.
//
//   make-wespeaker-mlmodelc <model.safetensors> <destination folder>
//
// writes <destination folder>/wespeaker.mlmodelc/{model.json, model.safetensors}; the destination folder
// is then a model folder of the coreml engine.
#include "SpeechVAD/WeSpeakerCompiledModel.h"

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
        = std::filesystem::path(argv[2]) / SpeechVAD::WeSpeakerCompiledModel::folderName;
    try {
        SpeechVAD::WeSpeakerCompiledModel::make(weights, destination);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-wespeaker-mlmodelc: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", destination.c_str());
    return 0;
}
