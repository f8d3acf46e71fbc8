// DiarizationFixtures.h - the shared speaker-model fixtures: generated segmentation weights, reference
// outputs computed independently in double precision, and the recordings they were made from (speechWav and
// loadWav come with the Silero fixtures).
#pragma once

#include "Platform/Tensor/Safetensors.h"
#include "Support/SileroTestSupport.h"
#include "Support/TestData.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Tavrin::Testing {

namespace fs = std::filesystem;

inline fs::path fixturesDir() { return Tavrin::Testing::testDataDir() / "fixtures/diarization"; }
// The folder holding the generated model.safetensors.
inline fs::path segmentationWeightsFolder() { return fixturesDir() / "segmentation-generated"; }
inline fs::path dictationWav() { return Tavrin::Testing::testDataDir() / "fixtures/speech/dictation-16k.wav"; }

// The tensors of one reference file.
inline std::map<std::string, Platform::Tensor::Tensor> reference(const std::string& name)
{
    return Platform::Tensor::Safetensors::load(fixturesDir() / name).tensors;
}

// Largest |a − b| over two equally long series (infinity when the lengths differ).
inline float maxAbsDifference(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size())
        return INFINITY;
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace Tavrin::Testing
