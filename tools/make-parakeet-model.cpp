// make-parakeet-model - makes the Parakeet-TDT model folder the recogniser loads from a checkpoint.
//
//   make-parakeet-model [--int8] <checkpoint folder | archive.nemo> <destination folder>
//
// The checkpoint folder holds model.safetensors (the checkpoint's tensor names), config.json and
// vocab.json; an archive is the publisher's .nemo file (converted one tensor at a time). The
// destination receives encoder.mlmodelc/, decoder.mlmodelc/, joint.mlmodelc/,
// vocab.json and config.json. --int8 stores the matrices as 8-bit codes with a scale and an offset per
// output (the "int8" variant); otherwise every weight is float16.
#include "ParakeetASR/Nemo/NemoConversion.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    using ParakeetASR::Networks::ParakeetModelFolder::WeightFormat;
    WeightFormat format = WeightFormat::float16;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--int8") == 0) {
        format = WeightFormat::int8;
        first = 2;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--int8] <checkpoint folder | archive.nemo> <destination folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path source = argv[first];
        if (std::filesystem::is_regular_file(source) && source.extension() == ".nemo")
            ParakeetASR::Nemo::convertNemo(source, argv[first + 1], format);
        else
            ParakeetASR::Networks::ParakeetModelFolder::make(source, argv[first + 1], format);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-parakeet-model: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", argv[first + 1]);
    return 0;
}
