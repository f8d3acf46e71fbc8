// WeSpeakerEngine.h - which runtime a speaker-embedding model uses.
#pragma once

#include <optional>
#include <string_view>

namespace SpeechVAD {

enum class WeSpeakerEngine {
    // The network on the tensor layer, weights from model.safetensors.
    mlx,
    // A compiled model folder (wespeaker.mlmodelc) run by the model runtime.
    coreml,
};

// "mlx" or "coreml".
constexpr std::string_view rawValue(WeSpeakerEngine engine)
{
    switch (engine) {
    case WeSpeakerEngine::mlx:
        return "mlx";
    case WeSpeakerEngine::coreml:
        return "coreml";
    }
    return "";
}

// The engine named by `text`; no value for any other text.
constexpr std::optional<WeSpeakerEngine> weSpeakerEngine(std::string_view text)
{
    if (text == "mlx")
        return WeSpeakerEngine::mlx;
    if (text == "coreml")
        return WeSpeakerEngine::coreml;
    return std::nullopt;
}

} // namespace SpeechVAD
