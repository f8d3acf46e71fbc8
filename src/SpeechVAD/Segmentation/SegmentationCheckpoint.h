// SegmentationCheckpoint.h - the publisher's segmentation checkpoint (the state dict of its
// PyanNet with config.yaml) converted into the weights of SegmentationModel.
//
// What changes: the learned sinc filter bank (40 low/band frequency pairs, its half window and time
// axis) becomes the 80 filters of the first convolution (cosine then sine filters, zero bias), the
// convolutions are laid out [out, kernel, in], and each LSTM layer's two biases become one. The sizes
// come from the tensors, checked against config.yaml; only a 16 kHz, one-channel, stride-10,
// bidirectional single-LSTM network with seven powerset classes converts.
//
// A plain function over a tensor source; any thread.
#pragma once

#include "ParakeetASR/Networks/TensorSource.h"
#include "Platform/Tensor/nn/Module.h"

#include <string>

namespace SpeechVAD::SegmentationCheckpoint {

// The lowest sinc cut-off and the narrowest band (Hz) the publisher's filter bank adds to its
// parameters.
inline constexpr double minLowHz = 50;
inline constexpr double minBandHz = 50;

// The weights under SegmentationModel's keys, all finite. Throws ParakeetASR::Networks::ModelFolderError
// naming the file and the tensor or setting: a tensor missing or of the wrong shape, a configuration
// that describes another network, values that do not convert to finite numbers.
Platform::Tensor::nn::ParameterMap convert(ParakeetASR::Networks::TensorSource& source, const std::string& configYaml,
    const std::string& configName = "config.yaml");

} // namespace SpeechVAD::SegmentationCheckpoint
