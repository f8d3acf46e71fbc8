// SortformerCheckpointConfig.h - the sizes and settings of a streaming Sortformer checkpoint, read from
// its model_config.yaml (the training configuration's key names: preprocessor, encoder,
// sortformer_modules, transformer_encoder), and what follows from them: the tensors the network reads and
// the diarizer's config.json.
//
// A plain value; safe on any thread. Internal to SpeechVAD.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace SpeechVAD {

struct SortformerCheckpointConfig {
    // Front end.
    int sampleRate = 16000;
    int bands = 128;
    int fftSize = 512;
    int window = 400;
    int hop = 160;
    double preEmphasis = 0.97;
    double logZeroGuard = 1.0 / (1 << 24);
    int padTo = 16;
    // FastConformer encoder.
    int width = 512;
    int layers = 17;
    int heads = 8;
    int feedForward = 2048;
    int subsamplingChannels = 256;
    int kernel = 9;
    bool scaleInput = true;
    bool useBias = true;
    // Speaker modules and transformer.
    int speakers = 4;
    int hidden = 192;
    int transformerLayers = 18;
    int transformerInner = 768;
    int transformerHeads = 8;
    // The checkpoint's own streaming settings (sortformer_modules), carried into config.json.
    int spkcacheLen = 188;
    int fifoLen = 0;
    int chunkLen = 188;
    int spkcacheUpdatePeriod = 188;
    int chunkLeftContext = 1;
    int chunkRightContext = 1;
    int spkcacheSilFramesPerSpk = 3;
    double predScoreThreshold = 0.25;
    double scoresBoostLatest = 0.05;
    double silThreshold = 0.2;
    double strongBoostRate = 0.75;
    double weakBoostRate = 1.5;
    double minPosScoresRate = 0.5;

    // Reads the configuration's values. Throws SortformerConversionError naming `fileName` and the
    // member: a member missing, a size out of range, sizes that disagree, or a setting the network does
    // not run (subsampling other than dw_striding, attention other than rel_pos, a pre-norm or non-ReLU
    // transformer, a limited attention context, feature normalisation, ...).
    static SortformerCheckpointConfig fromJson(const nlohmann::json& root, const std::string& fileName);

    // Every tensor the network reads, with its shape (checkpoint names and layouts).
    std::map<std::string, Platform::Tensor::Shape> networkTensors() const;
    // The front end's buffers: preprocessor.featurizer.window and .fb.
    std::map<std::string, Platform::Tensor::Shape> frontEndTensors() const;
    // The diarizer's config.json for a network of these fixed input rows.
    std::string diarizerConfigJson(int chunkFrames, int spkcacheFrames, int fifoFrames) const;
};

} // namespace SpeechVAD
