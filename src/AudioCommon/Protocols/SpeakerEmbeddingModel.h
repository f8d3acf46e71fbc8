// SpeakerEmbeddingModel.h - a model that maps a voice to a fixed-size embedding.
#pragma once

#include <span>
#include <vector>

namespace AudioCommon {

class SpeakerEmbeddingModel {
public:
    virtual ~SpeakerEmbeddingModel() = default;

    virtual int inputSampleRate() const = 0;
    virtual int embeddingDimension() const = 0;
    // Mono samples at `sampleRate` Hz in; embeddingDimension() values out.
    virtual std::vector<float> embed(std::span<const float> audio, int sampleRate) = 0;
};

} // namespace AudioCommon
