// WeSpeakerCheckpoint.h - the publisher's speaker-embedding checkpoint (the state dict of its
// ResNet34 with config.yaml; also the diarization publisher's copy, whose keys start with "resnet.")
// converted into the weights of WeSpeakerNetwork.
//
// What changes: every batch normalisation (eps 1e-5) is folded into the convolution before it, which
// gains a bias: w' = w · γ / √(σ² + ε) per output channel, b' = β − μ · γ / √(σ² + ε); convolutions are
// laid out channels last [out, kh, kw, in]; the embedding layer "seg_1" becomes "embedding"; the training
// head ("projection.*") and the batch counters are dropped. The sizes (first-stage channels, embedding
// width) come from the tensors, checked against config.yaml; only the ResNet34 layout over 80 bands with
// statistics pooling and one embedding layer converts.
//
// A plain function over a tensor source; any thread.
#pragma once

#include "ParakeetASR/Networks/TensorSource.h"
#include "Platform/Tensor/nn/Module.h"

#include <string>

namespace SpeechVAD::WeSpeakerCheckpoint {

inline constexpr double batchNormEpsilon = 1e-5;

// The weights under WeSpeakerNetwork's keys, all finite. Throws ParakeetASR::Networks::ModelFolderError
// naming the file and the tensor or setting: a tensor missing or of the wrong shape, a configuration
// that describes another network, values that do not convert to finite numbers.
Platform::Tensor::nn::ParameterMap convert(ParakeetASR::Networks::TensorSource& source, const std::string& configYaml,
    const std::string& configName = "config.yaml");

} // namespace SpeechVAD::WeSpeakerCheckpoint
