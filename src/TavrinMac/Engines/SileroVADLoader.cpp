/*
 * Binds the pool and endpoint into a reusable loader; the endpoint is passed on without being
 * moved out, so repeated calls use the same one.
 */
#include "TavrinMac/Engines/SileroVADLoader.h"

#include "SpeechVAD/VAD/SileroVADModel.h"

namespace TavrinMac {

EngineManager::VADModelLoader makeSileroVADLoader(Platform::Async::WorkQueue& pool, std::optional<std::string> endpoint)
{
    return [&pool, endpoint = std::move(endpoint)]() {
        return SpeechVAD::SileroVADModel::fromPretrained(
            pool, std::nullopt, SpeechVAD::SileroVADEngine::coreml, {}, endpoint);
    };
}

} // namespace TavrinMac
