/*
 * Adapts a render function that counts in int to a playback stream that asks by span, and owns
 * that stream. connect() builds the stream, start() and stop() drive it, and disconnect() or
 * destruction releases it. The stream pointer doubles as the connected flag: without one start()
 * throws, while stop() and disconnect() do nothing.
 */
#include "AudioCommon/Audio/AudioOutputPuller.h"

#include "Platform/Audio/AudioPlaybackBackend.h"

#include <algorithm>
#include <climits>
#include <string>

namespace AudioCommon {

using Platform::Audio::AudioBackendError;

AudioOutputPuller::AudioOutputPuller(
    Platform::Audio::AudioPlaybackBackend& backend, std::optional<std::string> deviceUid)
    : m_backend(backend)
    , m_deviceUid(std::move(deviceUid))
{
}

AudioOutputPuller::~AudioOutputPuller() { disconnect(); }

void AudioOutputPuller::connect(Render render, int sampleRate)
{
    // The old stream goes first, so if the rate is rejected below or the backend throws, the
    // puller ends up disconnected rather than still holding the earlier source.
    disconnect();
    Platform::Audio::AudioPlaybackRequest request;
    request.deviceUid = m_deviceUid;
    auto format = Platform::Audio::AudioFormat::make(
        Platform::Audio::CommonFormat::float32, sampleRate, 1, Platform::Audio::ChannelLayout::planar);
    if (!format)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio output cannot play at " + std::to_string(sampleRate) + " Hz.");
    request.format = *format;
    request.render = [render = std::move(render)](std::span<float> samples) {
        // Calling an empty std::function would throw std::bad_function_call on the audio thread.
        if (!render)
            return;
        // The server never asks for 2^31 samples at once, but the render function counts in int.
        while (!samples.empty()) {
            const std::size_t count = std::min<std::size_t>(samples.size(), INT_MAX);
            render(samples.data(), static_cast<int>(count));
            samples = samples.subspan(count);
        }
    };
    m_stream = m_backend.makePlaybackStream(std::move(request));
}

void AudioOutputPuller::disconnect()
{
    if (!m_stream)
        return;
    m_stream->stop();
    m_stream.reset();
}

void AudioOutputPuller::start()
{
    if (!m_stream)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed, "No audio is connected to the output.");
    m_stream->start();
}

void AudioOutputPuller::stop()
{
    if (m_stream)
        m_stream->stop();
}

bool AudioOutputPuller::isRunning() const { return m_stream && m_stream->isRunning(); }

} // namespace AudioCommon
