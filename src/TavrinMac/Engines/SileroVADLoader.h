// SileroVADLoader.h - the engine manager's default voice-activity model loader.
//
// EngineManager takes the loader as a dependency (VADModelLoading runs and retries it), so tests give it
// scripted loaders; the application gives it this one.
#pragma once

#include "Platform/Async/WorkQueue.h"
#include "TavrinMac/Engines/EngineManager.h"

#include <optional>
#include <string>

namespace TavrinMac {

// A loader that fetches the Silero model's compiled (`coreml`) variant from its default repository into
// the speech-model cache, without progress reports, and loads it. Each call of the loader starts a new
// fetch-and-load; the returned task fails with what SileroVADModel::fromPretrained() throws (a download
// failure, a missing or broken model folder). Call the loader on the main loop; the download and the
// load run on `pool`, which must outlive every task it returns. `endpoint` replaces the public model
// hub (tests use a local one).
EngineManager::VADModelLoader makeSileroVADLoader(
    Platform::Async::WorkQueue& pool, std::optional<std::string> endpoint = std::nullopt);

} // namespace TavrinMac
