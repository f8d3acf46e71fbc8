// SortformerConversion.h - the publisher's streaming Sortformer checkpoint (a .nemo archive: tar, YAML
// configuration, a state dict) converted into the folder the diarizer loads:
//
//   Sortformer.mlmodelc/       model.json + model.safetensors, the native network ("sortformer-streaming")
//   preprocessor.safetensors   the archive's front-end buffers, float32: "window" [winLength] (the analysis
//                              window) and "fb" [nMels, nFFT / 2 + 1] (the mel filterbank)
//   config.json                written last: sampleRate, nMels, nFFT, winLength, hopLength, preEmphasis,
//                              logZeroGuard (added before the logarithm), magPower, padTo, subsamplingFactor,
//                              fcDModel (embedding width), maxSpeakers, chunkFrames, spkcacheFrames,
//                              fifoFrames (the network's fixed input rows), and "streaming": the
//                              checkpoint's own streaming settings (spkcacheLen, fifoLen, chunkLen,
//                              spkcacheUpdatePeriod, chunkLeftContext, chunkRightContext, ...)
//
// Blocks on the disk for as long as the conversion takes: run it off the main thread.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

namespace SpeechVAD {

inline constexpr std::string_view sortformerNetworkFolderName = "Sortformer.mlmodelc";
inline constexpr std::string_view sortformerFrontEndFileName = "preprocessor.safetensors";
inline constexpr std::string_view sortformerConfigFileName = "config.json";

// True when `folder` holds every entry of a converted folder.
bool isCompleteSortformerFolder(const std::filesystem::path& folder);

// Converts the archive `nemo` into `destinationFolder` (created when missing; entries of the same names
// replaced). Works inside a hidden folder in `destinationFolder`, reading one tensor at a time, and moves
// the entries into place only once every one is written, config.json last. Throws
// SortformerConversionError naming the archive and the member, tensor or setting at fault (a missing
// member, a setting the network does not run, a misshapen tensor), and Platform::Async::CancellationError
// when `stop` is requested; either way nothing of the conversion is left behind and nothing outside
// `destinationFolder` is written.
void convertSortformerNemo(
    const std::filesystem::path& nemo, const std::filesystem::path& destinationFolder, std::stop_token stop = {});

} // namespace SpeechVAD
