// SileroModelSeed.h - the voice-activity model that ships with the application, put where the model
// loader looks first, so a machine without a model hub still detects speech.
//
// The bundled weights (<resources>/models/silero-vad-v5/model.safetensors, with their licence) become
// the compiled model folder of the default repository in the speech-model cache. Blocks on the disk:
// call it off the main thread.
#pragma once

#include "TavrinMac/Engines/EngineManager.h"

#include <filesystem>

namespace Platform::Async {
class WorkQueue;
}

namespace TavrinMac::SileroModelSeed {

// <resources>/models/silero-vad-v5/model.safetensors
std::filesystem::path bundledWeights(const std::filesystem::path& resources);

// Writes the default repository's folder from `weights` unless its compiled model is already there.
// Returns whether the cache now holds the model; failures (no weights, unwritable cache) are logged.
bool seedCache(const std::filesystem::path& weights);

// The engine manager's loader: seeds the cache on `pool`, then loads the model as the default loader
// does (which finds it without asking the hub).
EngineManager::VADModelLoader seededLoader(Platform::Async::WorkQueue& pool, std::filesystem::path weights);

} // namespace TavrinMac::SileroModelSeed
