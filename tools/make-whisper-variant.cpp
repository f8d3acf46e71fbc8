// make-whisper-variant - makes a Whisper variant folder (MelSpectrogram, AudioEncoder and TextDecoder
// compiled models, plus tokenizer.json) from a public checkpoint folder.
//
//   make-whisper-variant <checkpoint folder> <variant folder>
//
// The checkpoint folder holds config.json, model.safetensors or shards with model.safetensors.index.json,
// and optionally generation_config.json and tokenizer.json. Weights keep their stored element type.
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <checkpoint folder> <variant folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path destination = argv[2];
    try {
        Ventriq::Networks::WhisperVariantFolder::make(argv[1], destination);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-whisper-variant: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", destination.c_str());
    return 0;
}
