// SortformerCoreMLModel.h - the compiled Sortformer network: one chunk of mel frames with the speaker
// cache and the FIFO in, speaker values and the chunk's embeddings out.
//
// The input sizes are fixed when the wrapper is made and equal the shapes model.json declares. Owned by
// one diarizer; predict() may be called from any thread, one call at a time per diarizer.
#pragma once

#include "SpeechVAD/Diarization/SortformerConfig.h"
#include "SpeechVAD/Diarization/SortformerOutput.h"

#include <memory>
#include <span>

namespace Platform::ModelRuntime {
class MLModel;
}

namespace SpeechVAD {

class SortformerCoreMLModel {
public:
    // The sizes of the published network.
    static constexpr int defaultChunkFrames = 112;
    static constexpr int defaultSpkcacheFrames = 188;
    static constexpr int defaultFifoFrames = 40;
    static constexpr int defaultFeatureDim = 512;

    SortformerCoreMLModel(std::unique_ptr<Platform::ModelRuntime::MLModel> model, SortformerConfig config,
        int chunkFrames = defaultChunkFrames, int spkcacheFrames = defaultSpkcacheFrames,
        int fifoFrames = defaultFifoFrames, int featureDim = defaultFeatureDim);
    ~SortformerCoreMLModel();
    SortformerCoreMLModel(const SortformerCoreMLModel&) = delete;
    SortformerCoreMLModel& operator=(const SortformerCoreMLModel&) = delete;

    // One network call. Each float source fills its input in order: a shorter one leaves the rest zero,
    // a longer one is cut. Throws MLModelError when the inputs are refused or the network fails, and
    // AudioModelError (inferenceFailed) when an output is missing or not a multi-array.
    SortformerOutput predict(std::span<const float> chunk, int chunkLength, std::span<const float> spkcache,
        int spkcacheLength, std::span<const float> fifo, int fifoLength);

    const Platform::ModelRuntime::MLModel& model() const { return *m_model; }
    const SortformerConfig& config() const { return m_config; }
    int chunkFrames() const { return m_chunkFrames; }
    int spkcacheFrames() const { return m_spkcacheFrames; }
    int fifoFrames() const { return m_fifoFrames; }
    int featureDim() const { return m_featureDim; }

private:
    std::unique_ptr<Platform::ModelRuntime::MLModel> m_model;
    SortformerConfig m_config;
    int m_chunkFrames;
    int m_spkcacheFrames;
    int m_fifoFrames;
    int m_featureDim;
};

} // namespace SpeechVAD
