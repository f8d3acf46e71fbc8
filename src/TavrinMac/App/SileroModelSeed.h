// SileroModelSeed.h - the voice-activity model that ships with the application, put where the model
// loader looks first, so a machine without a model hub still detects speech.
//
// The bundled weights (<resources>/models/silero-vad-v5/model.safetensors, with their licence) become
// the compiled model folder of the default repository in the speech-model cache. Blocks on the disk:
// call it off the main thread.
#pragma once

#include "TavrinMac/Engines/EngineManager.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Platform::Async {
class WorkQueue;
}

namespace TavrinMac::SileroModelSeed {

// <resources>/models/silero-vad-v5/model.safetensors
std::filesystem::path bundledWeights(const std::filesystem::path& resources);

// Writes the default repository's folder from `weights` unless its compiled model is already there.
// Returns whether the cache now holds the model; failures (no weights, unwritable cache) are logged.
bool seedCache(const std::filesystem::path& weights);

// The engine manager's loader: seeds the cache on `pool` and loads the model from it without asking the
// model hub; only when the cache cannot be seeded does it fetch the model as the default loader does
// (from `endpoint`, the public hub when none; tests use a local one).
EngineManager::VADModelLoader seededLoader(Platform::Async::WorkQueue& pool, std::filesystem::path weights,
    std::optional<std::string> endpoint = std::nullopt);

} // namespace TavrinMac::SileroModelSeed
