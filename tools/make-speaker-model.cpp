// make-speaker-model - converts a publisher's speaker checkpoint, as downloaded from its repository, into
// the model folder the speech modules load; the same conversion the installs make.
//
//   make-speaker-model segmentation <repository folder> <destination folder>
//       reads pytorch_model.bin and config.yaml (pyannote/segmentation-3.0), writes model.safetensors
//   make-speaker-model embedding <repository folder> <destination folder>
//       reads avg_model (Wespeaker/wespeaker-voxceleb-resnet34-LM) or pytorch_model.bin (the diarization
//       publisher's copy) and config.yaml, writes model.safetensors and wespeaker.mlmodelc
#include "SpeechVAD/PublishedSpeakerModels.h"
#include "SpeechVAD/Speaker/WeSpeakerCompiledModel.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    using Kind = SpeechVAD::PublishedSpeakerCheckpoint::Kind;
    const std::string kind = argc == 4 ? argv[1] : "";
    if (kind != "segmentation" && kind != "embedding") {
        std::fprintf(stderr, "usage: %s segmentation|embedding <repository folder> <destination folder>\n", argv[0]);
        return 2;
    }
    const fs::path from = argv[2];
    const fs::path to = argv[3];
    try {
        SpeechVAD::PublishedSpeakerCheckpoint checkpoint { "", "pytorch_model.bin", "config.yaml", Kind::segmentation };
        if (kind == "embedding") {
            checkpoint.kind = Kind::speakerEmbedding;
            if (fs::is_regular_file(from / "avg_model"))
                checkpoint.weights = "avg_model";
        }
        SpeechVAD::convertSpeakerCheckpoint(checkpoint, from, to);
        if (checkpoint.kind == Kind::speakerEmbedding)
            SpeechVAD::WeSpeakerCompiledModel::make(
                to / "model.safetensors", to / SpeechVAD::WeSpeakerCompiledModel::folderName);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-speaker-model: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", to.c_str());
    return 0;
}
