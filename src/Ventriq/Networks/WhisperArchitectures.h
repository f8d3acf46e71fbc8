// WhisperArchitectures.h - the architecture ids of the Whisper networks and their registration with the
// model runtime.
#pragma once

#include <string_view>

namespace Ventriq::Networks {

inline constexpr std::string_view melSpectrogramArchitecture = "whisper-mel-spectrogram";
inline constexpr std::string_view audioEncoderArchitecture = "whisper-audio-encoder";
inline constexpr std::string_view textDecoderArchitecture = "whisper-text-decoder";

// Registers the three networks with the model runtime (again, harmlessly, on later calls). Call before
// loading a variant folder's models. Any thread.
void registerWhisperArchitectures();

} // namespace Ventriq::Networks
