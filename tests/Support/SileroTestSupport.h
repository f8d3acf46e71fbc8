// SileroTestSupport.h - fixtures of the Silero model tests: the shared weights and recordings, the
// reference probabilities, a temporary folder and a compiled model folder made in it.
#pragma once

#include "Support/TemporaryFolder.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "Support/TestData.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tavrin::Testing {

namespace fs = std::filesystem;

inline fs::path weightsFile() { return fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5/model.safetensors"; }
inline fs::path speechWav() { return testDataDir() / "fixtures/vad/speech-16k.wav"; }

// One probability per line.
inline std::vector<float> readProbabilities(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<float> probabilities;
    float value = 0;
    while (in >> value)
        probabilities.push_back(value);
    return probabilities;
}

inline std::vector<float> referenceProbabilities()
{
    return readProbabilities(testDataDir() / "fixtures/vad/speech-16k.probs.txt");
}

// The first channel of a 16-bit WAV fixture; fails the test when its rate is not `expectedRate`.
inline std::vector<float> loadWav(const fs::path& file, int expectedRate = 16000)
{
    auto [samples, rate] = AudioCommon::AudioFileLoader::loadWAV(file);
    EXPECT_EQ(rate, expectedRate) << file;
    return samples;
}

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

// A model folder as each variant expects it: model.safetensors (mlx) or silero_vad.mlmodelc (coreml).
inline void fillModelFolder(const fs::path& folder, SpeechVAD::SileroVADEngine engine)
{
    fs::create_directories(folder);
    switch (engine) {
    case SpeechVAD::SileroVADEngine::mlx:
        fs::copy_file(weightsFile(), folder / "model.safetensors", fs::copy_options::overwrite_existing);
        break;
    case SpeechVAD::SileroVADEngine::coreml:
        SpeechVAD::SileroCompiledModel::make(weightsFile(), folder / SpeechVAD::SileroCompiledModel::folderName);
        break;
    }
}

// A model of the variant, loaded from a model folder made in a temporary folder.
inline std::shared_ptr<SpeechVAD::SileroVADModel> loadModel(SpeechVAD::SileroVADEngine engine)
{
    // A chunk's products are far too small to share between threads, and CTest runs many test processes
    // at once: threaded products would only fight over the cores.
    openblas_set_num_threads(1);
    TemporaryFolder folder;
    fillModelFolder(folder.path(), engine);
    return SpeechVAD::SileroVADModel::load(folder.path(), "test/silero", engine);
}

} // namespace Tavrin::Testing
