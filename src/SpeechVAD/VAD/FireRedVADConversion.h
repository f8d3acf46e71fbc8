// FireRedVADConversion.h - the publisher's FireRedVAD checkpoint (a saved model with its arguments, and
// the Kaldi mean and variance statistics of its features) converted into fireredvad.mlmodelc, the
// compiled model folder the detector loads. The normalisation is folded into the input layer, so the
// detector's raw filterbank features go in unchanged.
//
// Used by tools/make-fireredvad-model and by FireRedVADModel's install. Blocks on the disk; any thread.
#pragma once

#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include <filesystem>
#include <string_view>

namespace SpeechVAD::FireRedVADConversion {

// The two files of the publisher's repository the conversion reads.
inline constexpr std::string_view checkpointFile = "VAD/model.pth.tar";
inline constexpr std::string_view cmvnFile = "VAD/cmvn.ark";
// The weight file inside the compiled folder.
inline constexpr std::string_view weightFileName = "model.safetensors";

// model.json of the compiled model: the native network's architecture and contract, one weight file.
Platform::ModelRuntime::CompiledModelManifest manifest();

// Reads <repository>/VAD/model.pth.tar (through the restricted pickle reader: the sizes from its args,
// the weights from its model_state_dict, exactly the network's parameters) and <repository>/VAD/cmvn.ark,
// and writes <destination>/fireredvad.mlmodelc (model.json, the float32 weights with the sizes as
// metadata), replacing one already there only once the new one is complete. Works inside
// <destination>/.fireredvad.partial. Throws ParakeetASR::Networks::ModelFolderError naming the file,
// argument or tensor at fault (also for a weight that is not finite, or a folder that cannot be
// written); then nothing is left of the conversion and no file outside `destination` is written.
void convert(const std::filesystem::path& repository, const std::filesystem::path& destination);

} // namespace SpeechVAD::FireRedVADConversion
