// WatchedVADProvider.cpp - failure counting around a streaming voice-activity model.
#include "TavrinMac/Transcription/WatchedVADProvider.h"

#include "Platform/Foundation/Invariant.h"

#include <exception>

namespace TavrinMac {

WatchedVADProvider::WatchedVADProvider(std::shared_ptr<AudioCommon::StreamingVADProvider> model)
    : m_model(std::move(model))
{
    TAVRIN_INVARIANT(m_model != nullptr, "WatchedVADProvider: no model");
}

float WatchedVADProvider::processChunk(std::span<const float> chunk)
{
    ++m_scored;
    float probability = 0;
    try {
        probability = m_model->processChunk(chunk);
    } catch (const std::exception&) {
        probability = 0;
    }
    if (probability == 0.0f)
        ++m_failed;
    return probability;
}

void WatchedVADProvider::resetState()
{
    m_scored = 0;
    m_failed = 0;
    m_model->resetState();
}

} // namespace TavrinMac
