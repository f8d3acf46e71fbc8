// make-fireredvad-model - converts the publisher's FireRedVAD repository (its VAD/model.pth.tar and
// VAD/cmvn.ark) into the folder the detector loads.
//
//   make-fireredvad-model <repository folder> <destination folder>
//
// writes <destination folder>/fireredvad.mlmodelc/{model.json, model.safetensors}; the destination folder
// is then what FireRedVADModel::fromLocal takes.
#include "SpeechVAD/VAD/FireRedVADConversion.h"
#include "SpeechVAD/VAD/FireRedVADModel.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <repository folder> <destination folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path destination = argv[2];
    try {
        SpeechVAD::FireRedVADConversion::convert(argv[1], destination);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-fireredvad-model: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", (destination / SpeechVAD::FireRedVADModel::compiledFolderName).c_str());
    return 0;
}
