#include "AudioCommon/Audio/AudioIO.h"

#include "AudioCommon/Audio/AudioOutputPuller.h"
#include "AudioCommon/AudioSupportLog.h"
#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/AudioPlaybackBackend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace AudioCommon {

using Platform::Audio::AudioBackendError;
using Platform::Audio::AudioConverter;
using Platform::Audio::AudioConverterError;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;

namespace {

    // Room beyond the nominal output of a buffer. The ratio rarely gives whole frames (1024 frames at 48 kHz
    // are 341.33 at 16 kHz): with no room for the fraction, the converter's backlog would grow by a frame every
    // few buffers, and with it the delay, for as long as recording goes on.
    constexpr std::uint32_t outputHeadroom = 16;

    std::optional<AudioFormat> monoFormat(double sampleRate)
    {
        return AudioFormat::make(CommonFormat::float32, sampleRate, 1, ChannelLayout::planar);
    }

    // The output plays whole hertz (the player counts its rate in int).
    bool isPlayableRate(double sampleRate)
    {
        return std::isfinite(sampleRate) && sampleRate >= 1 && sampleRate <= INT_MAX
            && std::floor(sampleRate) == sampleRate;
    }

} // namespace

// What runs on the capture thread for every buffer. Made before the input starts and destroyed after it
// stopped, so it is never used by two threads at once.
struct AudioIO::Tap {
    Tap(AudioFormat mono, AudioFormat target, std::unique_ptr<AudioConverter> converter, OnAudio onAudio,
        std::atomic<float>& level)
        : monoFormat(mono)
        , targetFormat(target)
        , converter(std::move(converter))
        , onAudio(std::move(onAudio))
        , level(level)
    {
        // Sized for the usual buffer up front; only a larger buffer makes them grow.
        monoBuffer = AudioPCMBuffer::create(monoFormat, tapBufferFrames);
        outputBuffer = AudioPCMBuffer::create(targetFormat,
            outputCapacity(monoFormat.sampleRate(), static_cast<int>(targetFormat.sampleRate()), tapBufferFrames)
                + outputHeadroom);
    }

    void process(const AudioPCMBuffer& buffer);
    bool copyFirstChannel(const AudioPCMBuffer& buffer);

    const AudioFormat monoFormat;
    const AudioFormat targetFormat;
    const std::unique_ptr<AudioConverter> converter;
    const OnAudio onAudio;
    std::atomic<float>& level;
    std::unique_ptr<AudioPCMBuffer> monoBuffer;
    std::unique_ptr<AudioPCMBuffer> outputBuffer;
};

bool AudioIO::Tap::copyFirstChannel(const AudioPCMBuffer& buffer)
{
    const AudioPCMBuffer::FrameCount frames = buffer.frameLength();
    if (!monoBuffer || monoBuffer->frameCapacity() < frames) {
        monoBuffer = AudioPCMBuffer::create(monoFormat, frames);
        if (!monoBuffer)
            return false;
    }
    monoBuffer->setFrameLength(frames);
    std::span<float> mono = monoBuffer->floatChannel(0);
    const AudioFormat& format = buffer.format();
    if (format.isInterleaved()) {
        const std::span<const float> frameData = buffer.interleavedFloat();
        for (std::size_t frame = 0; frame < frames; ++frame)
            mono[frame] = frameData[frame * format.channelCount()];
    } else {
        std::ranges::copy(buffer.floatChannel(0), mono.begin());
    }
    return true;
}

void AudioIO::Tap::process(const AudioPCMBuffer& buffer)
{
    if (!buffer.hasFloatData() || buffer.frameLength() == 0)
        return;
    if (!copyFirstChannel(buffer))
        return;
    const std::uint32_t capacity
        = outputCapacity(monoFormat.sampleRate(), static_cast<int>(targetFormat.sampleRate()), buffer.frameLength());
    if (capacity == 0)
        return;
    const std::uint64_t room = std::uint64_t { capacity } + outputHeadroom;
    if (!outputBuffer || outputBuffer->frameCapacity() < room) {
        outputBuffer = AudioPCMBuffer::create(
            targetFormat, static_cast<AudioPCMBuffer::FrameCount>(std::min<std::uint64_t>(room, UINT32_MAX)));
        if (!outputBuffer)
            return;
    }
    // The same converter for the whole run: its filter state carries over from buffer to buffer.
    try {
        converter->convert(*monoBuffer, *outputBuffer);
    } catch (const AudioConverterError&) {
        return;
    }
    const std::span<const float> samples = std::as_const(*outputBuffer).floatChannel(0);
    if (samples.empty())
        return;
    double sum = 0;
    for (float sample : samples)
        sum += double { sample } * sample;
    level.store(static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size()))), std::memory_order_relaxed);
    if (onAudio)
        onAudio(samples);
}

std::uint32_t AudioIO::outputCapacity(double hardwareSampleRate, int targetSampleRate, std::uint32_t frameLength)
{
    if (!(hardwareSampleRate > 0) || targetSampleRate <= 0)
        return 0;
    const double frames = static_cast<double>(targetSampleRate) * frameLength / hardwareSampleRate;
    if (!std::isfinite(frames) || frames >= 4294967296.0)
        return 0;
    return static_cast<std::uint32_t>(frames);
}

AudioIO::AudioIO(Platform::Async::MainLoop& loop, Platform::Audio::AudioCaptureBackend& capture,
    Platform::Audio::AudioPlaybackBackend& playback, bool enableAEC, double playbackSampleRate)
    : m_enableAEC(enableAEC)
    , m_playbackSampleRate(playbackSampleRate)
    , m_capture(capture)
    , m_playback(playback)
    , m_player(StreamingAudioPlayer::create(loop))
{
}

AudioIO::~AudioIO() { stopMicrophone(); }

AudioIO::MicrophoneState AudioIO::microphoneState() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void AudioIO::setState(MicrophoneState state)
{
    std::lock_guard lock(m_stateMutex);
    m_state = std::move(state);
}

void AudioIO::startMicrophone(int targetSampleRate, OnAudio onAudio)
{
    stopMicrophone();

    // The hardware format: the default input's own rate and channels, so the server need not convert.
    const auto devices = m_capture.inputDevices();
    auto device = std::ranges::find_if(devices, [](const auto& candidate) { return candidate.isDefault; });
    if (device == devices.end())
        device = devices.begin();
    if (device == devices.end()) {
        const AudioBackendError error(AudioBackendError::Kind::deviceUnavailable, "The microphone is not available.");
        setState(MicrophoneState::error(error.what()));
        throw error;
    }
    const double hardwareRate = device->nominalSampleRate;
    const auto mono = monoFormat(hardwareRate);
    const auto hardware = AudioFormat::make(CommonFormat::float32, hardwareRate,
        std::max<std::uint32_t>(device->inputChannelCount, 1), ChannelLayout::planar);
    if (!mono || !hardware) {
        setState(MicrophoneState::error("Cannot create mono format"));
        return;
    }
    const auto target = monoFormat(targetSampleRate);
    if (!target) {
        setState(MicrophoneState::error("Cannot create target format"));
        return;
    }
    auto converter = AudioConverter::create(*mono, *target);
    if (!converter) {
        setState(MicrophoneState::error("Cannot create resampler"));
        return;
    }

    auto tap = std::make_unique<Tap>(*mono, *target, std::move(converter), std::move(onAudio), m_audioLevel);
    Platform::Audio::AudioCaptureRequest request;
    request.format = *hardware;
    request.framesPerBuffer = tapBufferFrames;
    request.onBuffer = [raw = tap.get()](const AudioPCMBuffer& buffer) { raw->process(buffer); };

    // A playback rate that cannot be played is an error too: returning quietly would leave a caller who
    // started the microphone with no microphone and no word why.
    if (!isPlayableRate(m_playbackSampleRate)) {
        setState(MicrophoneState::error("Cannot create playback format"));
        return;
    }

    // Destroyed in reverse order on failure: output, then input (no callback after that), then the tap.
    std::unique_ptr<Platform::Audio::AudioCaptureStream> input;
    auto output = std::make_unique<AudioOutputPuller>(m_playback);
    try {
        input = m_capture.makeCaptureStream(std::move(request));
        m_player->attach(*output, static_cast<int>(m_playbackSampleRate));
        output->start();
        input->start();
    } catch (const std::exception& error) {
        if (input)
            input->stop();
        m_player->detach(*output);
        setState(MicrophoneState::error(error.what()));
        throw;
    }

    m_tap = std::move(tap);
    m_input = std::move(input);
    m_output = std::move(output);
    setState(MicrophoneState::running());
    char message[128];
    std::snprintf(message, sizeof message, "Microphone started at %ldHz, player at %fHz",
        static_cast<long>(targetSampleRate), m_playbackSampleRate);
    AudioSupportLog::audioIO().info(message);
}

void AudioIO::stopMicrophone()
{
    if (m_input)
        m_input->stop();
    if (m_output) {
        m_player->detach(*m_output);
        m_output->stop();
    }
    m_output.reset();
    m_input.reset();
    m_tap.reset();
    m_audioLevel.store(0.0f, std::memory_order_relaxed);
    setState(MicrophoneState::stopped());
}

} // namespace AudioCommon
