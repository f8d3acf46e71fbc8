// make-sortformer-model - makes the folder the Sortformer diarizer loads from the publisher's checkpoint.
//
//   make-sortformer-model <archive.nemo> <destination folder>
//
// The destination receives Sortformer.mlmodelc/ (the streaming network, float32 weights),
// preprocessor.safetensors (the front end's window and mel filterbank) and config.json.
#include "SpeechVAD/Diarization/SortformerConversion.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <archive.nemo> <destination folder>\n", argv[0]);
        return 2;
    }
    try {
        SpeechVAD::convertSortformerNemo(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-sortformer-model: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", argv[2]);
    return 0;
}
