// make-whisper-variant - makes a Whisper variant folder (MelSpectrogram, AudioEncoder and TextDecoder
// compiled models, plus the tokenizer files) from a public checkpoint folder, with the same code the
// application runs on a downloaded checkpoint.
//
//   make-whisper-variant <checkpoint folder> <variant folder>
//
// The checkpoint folder is a publisher's repository as downloaded: config.json, model.safetensors or shards
// with model.safetensors.index.json, and optionally generation_config.json (alignment heads) and the
// tokenizer files; anything else in it (other weight formats, read-me files, folders) is left alone. No
// file may be a link out of the folder. Weights keep their stored element type and are copied one tensor
// at a time.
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
