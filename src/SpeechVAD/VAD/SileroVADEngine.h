// SileroVADEngine.h - which runtime a Silero voice-activity model uses.
#pragma once

#include <optional>
#include <string_view>

namespace SpeechVAD {

enum class SileroVADEngine {
    // The network on the tensor layer, weights from model.safetensors.
    mlx,
    // A compiled model folder (silero_vad.mlmodelc) run by the model runtime.
    coreml,
};

// "mlx" or "coreml".
constexpr std::string_view rawValue(SileroVADEngine engine)
{
    switch (engine) {
    case SileroVADEngine::mlx:
        return "mlx";
    case SileroVADEngine::coreml:
        return "coreml";
    }
    return "";
}

// The engine named by `text`; no value for any other text.
constexpr std::optional<SileroVADEngine> sileroVADEngine(std::string_view text)
{
    if (text == "mlx")
        return SileroVADEngine::mlx;
    if (text == "coreml")
        return SileroVADEngine::coreml;
    return std::nullopt;
}

} // namespace SpeechVAD
