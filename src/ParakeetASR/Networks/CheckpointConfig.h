// CheckpointConfig.h - the dimensions of a Parakeet-TDT checkpoint, read from its config.json (the
// training configuration's key names: encoder, decoder, joint, preprocessor, model_defaults), and what
// follows from them: the tensors the checkpoint must hold and the recogniser's own configuration.
//
// A plain value; reading blocks on the disk.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ParakeetASR::Networks {

struct CheckpointConfig {
    // Encoder.
    int bands = 128;
    int width = 1024;
    int layers = 24;
    int heads = 8;
    int feedForward = 4096;
    int subsamplingChannels = 256;
    int kernel = 9;
    bool scaleInput = true;
    bool useBias = true;
    // Prediction and joint networks.
    int vocabulary = 8192; // tokens without the blank, which comes last
    int predictionHidden = 640;
    int predictionLayers = 2;
    int jointHidden = 640;
    std::vector<int> durations { 0, 1, 2, 3, 4 };
    // Front end.
    int sampleRate = 16000;
    int fftSize = 512;
    int hop = 160;
    int window = 400;
    float preEmphasis = 0.97f;

    // Reads config.json. Throws ModelFolderError naming the file and the member when the file is missing,
    // unreadable, not JSON, lacks a member or holds a value outside what this network supports or the
    // recogniser runs (RecogniserLimits.h), or when members of the recogniser's own configuration that it
    // already holds disagree with the rest.
    static CheckpointConfig read(const std::filesystem::path& file);
    // The same checks on a configuration already parsed; `fileName` labels the errors.
    static CheckpointConfig fromJson(const nlohmann::json& root, const std::string& fileName);

    // How many weights the three networks hold, in 64 bits.
    std::int64_t parameterCount() const;

    // Every tensor the three networks read, with its shape (checkpoint layouts).
    std::map<std::string, Platform::Tensor::Shape> expectedTensors() const;
    // The recogniser's config.json: its fifteen members.
    std::string recogniserConfigJson() const;

private:
    static CheckpointConfig fromCheckedJson(const nlohmann::json& root, const std::string& fileName);
};

} // namespace ParakeetASR::Networks
