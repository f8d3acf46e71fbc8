// AudioProcessorCapture.cpp - microphone recording: capture streams as the recording engine, the tap that
// copies every buffer at 16 kHz mono to the recording thread, which stores it with its energy record;
// pausing, resuming and device listing.
#include "Ventriq/Audio/AudioProcessor.h"

#include "Platform/Async/WorkQueue.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Audio/AudioConverter.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/WhisperError.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>
#include <string>
#include <variant>

using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    constexpr double recordingRate = 16000;

    std::string energyDescription(const AudioProcessor::AudioEnergy& energy)
    {
        char text[160];
        std::snprintf(text, sizeof text, "(rel: %g, avg: %g, max: %g, min: %g)", double(energy.rel), double(energy.avg),
            double(energy.max), double(energy.min));
        return text;
    }

    // The recording thread whose work is running now, so that a buffer callback that pauses or stops the
    // capture does not wait for itself.
    thread_local const AudioProcessor* t_storingProcessor = nullptr;

    // The tap's state: the processor, held weakly, and a converter for a stream that does not deliver
    // 16 kHz mono. Used on the capture thread only.
    struct RecordingTap {
        std::weak_ptr<AudioProcessor> processor;
        std::unique_ptr<Platform::Audio::AudioConverter> converter;
        std::unique_ptr<Platform::Audio::AudioPCMBuffer> converted;

        // The buffer's samples at 16 kHz mono (one copy of one buffer), or why it could not be converted.
        std::variant<std::vector<float>, std::string> operator()(const Platform::Audio::AudioPCMBuffer& buffer)
        {
            const auto& format = buffer.format();
            if (format.sampleRate() == recordingRate && format.channelCount() == 1 && buffer.hasFloatData()) {
                auto channel = buffer.floatChannel(0);
                return std::vector<float>(channel.begin(), channel.end());
            }
            try {
                convert(buffer);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            auto channel = converted->floatChannel(0);
            return std::vector<float>(channel.begin(), channel.end());
        }

        void convert(const Platform::Audio::AudioPCMBuffer& buffer)
        {
            const auto target = Platform::Audio::AudioFormat::standard(recordingRate, 1);
            if (!converter || converter->inputFormat() != buffer.format())
                converter = Platform::Audio::AudioConverter::create(buffer.format(), target);
            if (!converter)
                throw WhisperError::audioProcessingFailed("Failed to create audio converter");
            const auto capacity = Platform::Audio::AudioConverter::captureOutputCapacity(
                buffer.format().sampleRate(), recordingRate, buffer.frameLength());
            if (!capacity)
                throw WhisperError::audioProcessingFailed("Failed to create converted buffer");
            if (!converted || converted->frameCapacity() < *capacity)
                converted = Platform::Audio::AudioPCMBuffer::create(target, *capacity);
            converter->convert(buffer, *converted);
        }
    };

} // namespace

AudioProcessor::AudioProcessor(std::shared_ptr<Platform::Audio::AudioCaptureBackend> captureBackend)
    : m_captureBackend(std::move(captureBackend))
    , m_recording(std::make_unique<Platform::Async::WorkerPool>(1, "org.tavrin.ventriq.recording"))
{
}

AudioProcessor::~AudioProcessor()
{
    stopCapture();
    // Stores what is still queued and joins, while the members its work uses are there.
    m_recording.reset();
}

void AudioProcessor::waitForRecordedBuffers()
{
    if (t_storingProcessor == this)
        return;
    auto stored = std::make_shared<std::promise<void>>();
    auto done = stored->get_future();
    // The one thread runs work in the order handed over: this runs after every buffer before it.
    m_recording->submit([stored] { stored->set_value(); });
    done.wait();
}

Platform::Audio::AudioCaptureBackend& AudioProcessor::captureBackend()
{
    if (!m_captureBackend)
        m_captureBackend = std::make_shared<Platform::Audio::PulseAudioCaptureBackend>();
    return *m_captureBackend;
}

std::vector<AudioProcessor::AudioDevice> AudioProcessor::listInputDevices(Platform::Audio::AudioCaptureBackend& backend)
{
    std::vector<AudioDevice> devices;
    for (const auto& device : backend.inputDevices()) {
        if (device.inputChannelCount > 0)
            devices.push_back({ device.uid, device.name });
    }
    return devices;
}

std::vector<float> AudioProcessor::audioSamples() const
{
    std::lock_guard lock(m_lock);
    return m_audioSamples;
}

std::size_t AudioProcessor::audioSampleCount() const
{
    std::lock_guard lock(m_lock);
    return m_audioSamples.size();
}

void AudioProcessor::discardSamples(std::int64_t keepingLatest)
{
    std::lock_guard lock(m_lock);
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(keepingLatest, 0));
    if (keep < m_audioSamples.size())
        m_audioSamples.erase(m_audioSamples.begin(), m_audioSamples.end() - static_cast<std::ptrdiff_t>(keep));
}

std::vector<float> AudioProcessor::relativeEnergyLevels() const
{
    std::lock_guard lock(m_lock);
    std::vector<float> levels;
    levels.reserve(m_audioEnergy.size());
    for (const auto& energy : m_audioEnergy)
        levels.push_back(energy.rel);
    return levels;
}

std::int64_t AudioProcessor::relativeEnergyWindow() const
{
    std::lock_guard lock(m_lock);
    return m_relativeEnergyWindow;
}

void AudioProcessor::setRelativeEnergyWindow(std::int64_t window)
{
    std::lock_guard lock(m_lock);
    m_relativeEnergyWindow = window;
}

std::vector<AudioProcessor::AudioEnergy> AudioProcessor::audioEnergy() const
{
    std::lock_guard lock(m_lock);
    return m_audioEnergy;
}

std::optional<AudioDeviceID> AudioProcessor::lastInputDevice() const
{
    std::lock_guard lock(m_lock);
    return m_lastInputDevice;
}

bool AudioProcessor::hasRecordingEngine() const { return m_audioEngine != nullptr; }

std::int64_t AudioProcessor::minBufferLength() const
{
    std::lock_guard lock(m_lock);
    return m_minBufferLength;
}

void AudioProcessor::setMinBufferLength(std::int64_t frames)
{
    std::lock_guard lock(m_lock);
    m_minBufferLength = frames;
}

bool AudioProcessor::isInputSuppressed() const
{
    std::lock_guard lock(m_lock);
    return m_isInputSuppressed;
}

void AudioProcessor::suppressInput(bool suppressed)
{
    std::lock_guard lock(m_lock);
    m_isInputSuppressed = suppressed;
}

void AudioProcessor::setAudioBufferCallback(BufferCallback callback)
{
    std::lock_guard lock(m_lock);
    m_audioBufferCallback = std::move(callback);
}

void AudioProcessor::appendRecordedSamples(std::vector<float> samples)
{
    BufferCallback callback;
    std::string sizeLine;
    {
        std::lock_guard lock(m_lock);
        if (m_isInputSuppressed)
            std::fill(samples.begin(), samples.end(), 0.0f);
        m_audioSamples.insert(m_audioSamples.end(), samples.begin(), samples.end());
        float reference = std::numeric_limits<float>::infinity();
        const std::size_t from = m_audioEnergy.size() > 20 ? m_audioEnergy.size() - 20 : 0;
        for (std::size_t index = from; index < m_audioEnergy.size(); ++index)
            reference = std::min(reference, m_audioEnergy[index].avg);
        const auto stats = energyStats(samples);
        const AudioEnergy energy { relativeLevel(samples, reference), stats.avg, stats.max, stats.min };
        m_audioEnergy.push_back(energy);
        callback = m_audioBufferCallback;
        const std::int64_t period = m_minBufferLength * m_relativeEnergyWindow;
        if (period != 0 && static_cast<std::int64_t>(m_audioSamples.size()) % period == 0)
            sizeLine = "Current audio size: " + std::to_string(m_audioSamples.size()) + " samples, most recent buffer: "
                + std::to_string(samples.size()) + " samples, most recent energy: " + energyDescription(energy);
    }
    if (callback)
        callback(samples);
    if (!sizeLine.empty())
        Logging::debug(sizeLine);
}

std::unique_ptr<Platform::Audio::AudioCaptureStream> AudioProcessor::makeRecordingEngine(
    std::optional<AudioDeviceID> deviceID)
{
    Platform::Audio::AudioCaptureRequest request;
    request.deviceUid = std::move(deviceID);
    // The server converts to the recording format; the tap converts whatever still arrives otherwise.
    request.format = Platform::Audio::AudioFormat::standard(recordingRate, 1);
    request.framesPerBuffer = static_cast<Platform::Audio::AudioPCMBuffer::FrameCount>(minBufferLength());
    auto tap = std::make_shared<RecordingTap>(RecordingTap { weak_from_this(), nullptr, nullptr });
    // On the capture thread: copy (or convert) the buffer and hand it over; everything that grows, waits
    // or logs happens on the recording thread. The work holds the processor by address: its destructor
    // drains the recording thread before the members go.
    request.onBuffer = [tap](const Platform::Audio::AudioPCMBuffer& buffer) {
        auto self = tap->processor.lock();
        if (!self)
            return;
        auto copied = (*tap)(buffer);
        AudioProcessor* processor = self.get();
        if (auto* samples = std::get_if<std::vector<float>>(&copied)) {
            processor->m_recording->submit([processor, samples = std::move(*samples)]() mutable {
                t_storingProcessor = processor;
                processor->appendRecordedSamples(std::move(samples));
                t_storingProcessor = nullptr;
            });
        } else {
            processor->m_recording->submit([failure = std::move(std::get<std::string>(copied))] {
                Logging::error("Failed to resample buffer: " + failure);
            });
        }
    };
    auto engine = captureBackend().makeCaptureStream(std::move(request));
    engine->start();
    return engine;
}

void AudioProcessor::beginCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer)
{
    {
        std::lock_guard lock(m_lock);
        m_audioSamples.clear();
        m_audioEnergy.clear();
    }
    auto engine = makeRecordingEngine(deviceID);
    // The engine it replaces is stopped by going, so no two captures fill the buffers at once.
    m_audioEngine = std::move(engine);
    std::lock_guard lock(m_lock);
    m_audioBufferCallback = std::move(onBuffer);
    m_lastInputDevice = std::move(deviceID);
}

AudioProcessor::SampleStream AudioProcessor::beginStreamingCapture(
    std::optional<AudioDeviceID> deviceID, Platform::Async::WorkQueue& controlQueue)
{
    auto ends = Platform::Async::makeChannel<StreamedSamples>();
    const auto& sender = ends.sender;
    std::weak_ptr<AudioProcessor> weak = weak_from_this();
    Platform::Async::WorkQueue* queue = &controlQueue;
    // Runs on the thread that ended the stream, which may be a loop's: stopping waits, so it is queued.
    sender.setOnTermination([weak, queue](Platform::Async::ChannelTermination) {
        queue->submit([weak] {
            if (auto self = weak.lock()) {
                self->setAudioBufferCallback(nullptr);
                self->stopCapture();
            }
        });
    });
    try {
        beginCapture(std::move(deviceID),
            [sender](const std::vector<float>& samples) { sender.yield(StreamedSamples::success(samples)); });
    } catch (...) {
        sender.yield(StreamedSamples::failure(std::current_exception()));
        sender.finish();
    }
    return SampleStream { std::move(ends.receiver), std::move(ends.sender) };
}

void AudioProcessor::pauseCapture()
{
    if (!m_audioEngine)
        return;
    m_audioEngine->stop();
    // No buffer comes after the stop: what was handed over is all there is to store.
    waitForRecordedBuffers();
}

void AudioProcessor::stopCapture()
{
    if (!m_audioEngine)
        return;
    m_audioEngine->stop();
    m_audioEngine.reset();
    waitForRecordedBuffers();
}

void AudioProcessor::resumeCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer)
{
    if (deviceID == lastInputDevice()) {
        if (m_audioEngine && !m_audioEngine->isRunning())
            m_audioEngine->start();
    } else {
        m_audioEngine = makeRecordingEngine(std::move(deviceID));
    }
    if (onBuffer)
        setAudioBufferCallback(std::move(onBuffer));
}

} // namespace Ventriq
