// PulseAudioPlaybackBackend.cpp - makes playback streams, each on its own connection.
#include "Platform/Audio/PulseAudioPlaybackBackend.h"

#include "Platform/Audio/PulseAudioPlaybackStream.h"

namespace Platform::Audio {

// Builds playback streams on request, handing each one copies of the client name, start time-out
// and latency kept in m_options; nothing connects to the server until a stream's start() runs.
PulseAudioPlaybackBackend::PulseAudioPlaybackBackend()
    : PulseAudioPlaybackBackend(Options {})
{
}

PulseAudioPlaybackBackend::PulseAudioPlaybackBackend(Options options)
    : m_options(std::move(options))
{
}

std::unique_ptr<AudioPlaybackStream> PulseAudioPlaybackBackend::makePlaybackStream(AudioPlaybackRequest request)
{
    return std::make_unique<PulseAudioPlaybackStream>(
        std::move(request), m_options.clientName, m_options.startTimeout, m_options.targetLatency);
}

} // namespace Platform::Audio
