// WhisperCheckpointRepository.h - a Whisper checkpoint repository laid out as the publisher's, built from
// the tiny random checkpoint and the English tokenizer files, for a LoopbackHub to serve.
#pragma once

#include "Support/Files.h"
#include "Support/LoopbackHub.h"
#include "Support/WavFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Tavrin::Testing {

struct ServedFile {
    std::string relativePath;
    std::string content;
};

// The generation_config.json served with the tiny checkpoint; its alignment heads reach the variant.
inline const char* whisperGenerationConfig
    = R"({"alignment_heads": [[1, 0], [1, 3]], "decoder_start_token_id": 50258})";

// The tiny random checkpoint, the English tokenizer files, a generation_config.json, and weights in
// formats that must never be fetched.
inline std::vector<ServedFile> whisperCheckpointRepository()
{
    const std::filesystem::path checkpoint = fixturePath("whisper/tiny-random");
    const std::filesystem::path tokenizer = fixturePath("whisper/tokenizer-en");
    return {
        { ".gitattributes", "*.bin filter=lfs\n" },
        { "README.md", "# tiny\n" },
        { "config.json", fileText(checkpoint / "config.json") },
        { "flax_model.msgpack", std::string(4096, 'f') },
        { "generation_config.json", whisperGenerationConfig },
        { "model.safetensors", fileText(checkpoint / "model.safetensors") },
        { "onnx/encoder_model.onnx", std::string(4096, 'o') },
        { "pytorch_model.bin", std::string(4096, 'p') },
        { "tf_model.h5", std::string(4096, 't') },
        { "tokenizer.json", fileText(tokenizer / "tokenizer.json") },
        { "tokenizer_config.json", fileText(tokenizer / "tokenizer_config.json") },
    };
}

// The files of whisperCheckpointRepository() a download fetches, in listing order.
inline std::vector<std::string> fetchedWhisperCheckpointFiles()
{
    return { "config.json", "generation_config.json", "model.safetensors", "tokenizer.json", "tokenizer_config.json" };
}

// Serves `files` at the root of `repository`, listed by the hub itself.
inline void serveRepository(LoopbackHub& hub, const std::string& repository, const std::vector<ServedFile>& files)
{
    for (const auto& file : files)
        hub.addFile(repository, file.relativePath, file.content);
}

} // namespace Tavrin::Testing
