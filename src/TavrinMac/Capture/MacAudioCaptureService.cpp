// MacAudioCaptureService.cpp - start, stop, the start race, read-outs and the device operations; surviving
// audio configuration changes: the notification relay, the 0.3-second debounce, restarting the stream
// or rebuilding one into the same raw stream.
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Async/Settled.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Audio/AudioOperation.h"
#include "TavrinMac/Capture/ApplicationIdentifier.h"
#include "TavrinMac/Capture/CaptureConversion.h"

namespace TavrinMac {

using Capture::CaptureEngine;
using Capture::ConfigurationRelay;
using Capture::EngineHandoff;
using Capture::RawSender;
using Platform::Async::Duration;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioOperation;
using Platform::Audio::runAudioOperation;

std::shared_ptr<MacAudioCaptureService> MacAudioCaptureService::create(Platform::Async::MainLoop& loop,
    Platform::Audio::AudioCaptureBackend& backend, Platform::Foundation::Preferences& preferences,
    Platform::Async::WorkQueue& conversionQueue)
{
    return std::make_shared<MacAudioCaptureService>(Token {}, loop, backend, preferences, conversionQueue);
}

MacAudioCaptureService::MacAudioCaptureService(Token, Platform::Async::MainLoop& loop,
    Platform::Audio::AudioCaptureBackend& backend, Platform::Foundation::Preferences& preferences,
    Platform::Async::WorkQueue& conversionQueue)
    : m_loop(loop)
    , m_backend(backend)
    , m_preferences(preferences)
    , m_conversionQueue(conversionQueue)
    , m_droppedBuffers(std::make_shared<std::atomic<std::size_t>>(0))
{
    m_isRecording.setOnChange([this](bool) { changed(); });
    m_audioLevel.setOnChange([this](float) { changed(); });
    m_recordingDuration.setOnChange([this](double) { changed(); });
    m_inputFormat.setOnChange([this](const std::optional<AudioFormat>&) { changed(); });
}

MacAudioCaptureService::~MacAudioCaptureService()
{
    if (m_durationTimer)
        m_loop.cancel(*m_durationTimer);
    if (m_configChangeObserver)
        m_configChangeObserver->armed.store(false, std::memory_order_release);
    // The raw stream is ended here, not left to its last sender: the backend may keep the tap (and
    // with it a sender) past the stream, and the conversion task must end with this capture.
    releaseEngineAndEndStream(AudioOperation::discard);
}

Task<MacAudioCaptureService::BufferStream> MacAudioCaptureService::start()
{
    if (m_isRecording.value())
        throw CaptureStartError::superseded();
    const std::int64_t generation = ++m_startGeneration;
    auto raw = Platform::Async::makeChannel<Capture::CaptureItem>();
    m_bufferContinuation = raw.sender;
    std::optional<std::string> selectedUID = m_preferences.string(selectedAudioInputUIDKey);

    auto starting = startEngineWithTimeout(std::move(selectedUID), raw.sender, startTimeoutSeconds);
    auto started = co_await Platform::Async::settled(std::move(starting));
    raw.sender = {};
    if (m_startGeneration != generation) {
        // Overtaken by a later start or stop: whatever happened to this start is not the caller's
        // business any more, and nothing of the newer capture is touched.
        if (started)
            discardEngine(std::move(started.value().engine));
        throw CaptureStartError::superseded();
    }
    if (!started) {
        if (m_bufferContinuation) {
            m_bufferContinuation.finish();
            m_bufferContinuation = {};
        }
        m_inputFormat.set(std::nullopt);
        started.rethrowIfFailed();
    }
    EngineHandoff& handoff = started.value();

    m_audioEngine = handoff.engine;
    m_inputFormat.set(handoff.referenceFormat);
    m_isRecording.set(true);
    m_recordingStartTime = m_loop.clocks().continuousNow();
    m_recordingDuration.set(0);
    scheduleDurationTick();
    observeConfigurationChanges(m_audioEngine);
    auto output = Platform::Async::makeChannel<Platform::Audio::SharedAudioPCMBuffer>();
    if (!handoff.referenceFormat) {
        // Started, but with no input format: nothing can be delivered, so the stream ends at once and
        // the caller, seeing no inputFormat, stops the capture.
        output.sender.finish();
        co_return std::move(output.receiver);
    }
    m_conversionTask = Platform::Async::startTask(m_loop,
        Capture::runCaptureConversion(std::move(raw.receiver), std::move(output.sender), *handoff.referenceFormat,
            &m_conversionQueue, makeLevelSink(generation), m_droppedBuffers));
    co_return std::move(output.receiver);
}

Task<EngineHandoff> MacAudioCaptureService::startEngineWithTimeout(
    std::optional<std::string> selectedUID, RawSender continuation, double timeoutSeconds)
{
    Platform::Async::MainLoop& loop = m_loop;
    // First side wins under OneShot's lock; the loser backs off.
    OneShot<EngineHandoff> completion;
    auto onTimeout = [completion] { completion.fail(CaptureStartError::audioSystemStalled()); };
    const Platform::Async::TimerId timer
        = loop.postAfter(Platform::Async::seconds(timeoutSeconds), std::move(onTimeout));
    auto work = [completion, backend = &m_backend, selectedUID, continuation, relay = makeRelay(),
                    dropped = m_droppedBuffers]() {
        std::shared_ptr<CaptureEngine> engine;
        try {
            EngineHandoff handoff = Capture::makeCaptureEngine(*backend, selectedUID, continuation, relay, dropped);
            engine = handoff.engine;
            if (completion.complete(std::move(handoff)))
                return;
        } catch (...) {
            completion.fail(std::current_exception()); // dropped when the time-out won
            return;
        }
        // The time-out won: this engine is never adopted.
        stopAndRelease(*engine);
    };
    runAudioOperation(applicationIdentifier, AudioOperation::start, std::move(work));
    try {
        EngineHandoff handoff = co_await completion;
        loop.cancel(timer);
        co_return handoff;
    } catch (...) {
        loop.cancel(timer);
        throw;
    }
}

void MacAudioCaptureService::releaseEngineAndEndStream(AudioOperation operation)
{
    RawSender continuation = std::exchange(m_bufferContinuation, {});
    if (auto engine = std::exchange(m_audioEngine, nullptr)) {
        // The stream stops first, so everything the tap delivered is in the raw stream before it ends.
        runAudioOperation(applicationIdentifier, operation, [engine, continuation] {
            stopAndRelease(*engine);
            continuation.finish();
        });
    } else {
        continuation.finish();
    }
}

void MacAudioCaptureService::discardEngine(std::shared_ptr<CaptureEngine> engine)
{
    if (!engine)
        return;
    runAudioOperation(applicationIdentifier, AudioOperation::discard, [engine] { stopAndRelease(*engine); });
}

std::function<void(float)> MacAudioCaptureService::makeLevelSink(std::int64_t generation)
{
    std::weak_ptr<MacAudioCaptureService> weak = weak_from_this();
    return [weak, generation](float level) {
        auto self = weak.lock();
        // A capture that is draining after stop shows no level.
        if (self && self->m_isRecording.value() && self->m_startGeneration == generation)
            self->m_audioLevel.set(level);
    };
}

void MacAudioCaptureService::stop()
{
    ++m_startGeneration;
    removeConfigurationObserver();
    releaseEngineAndEndStream(AudioOperation::stop);
    // Not cancelled: the conversion drains what was captured, then ends the stream.
    m_conversionTask = {};
    if (m_isRecording.value() && m_recordingStartTime)
        m_recordingDuration.set(Platform::Async::toSeconds(m_loop.clocks().continuousNow() - *m_recordingStartTime));
    m_isRecording.set(false);
    m_audioLevel.set(0);
    m_inputFormat.set(std::nullopt);
    if (m_durationTimer) {
        m_loop.cancel(*m_durationTimer);
        m_durationTimer.reset();
    }
}

double MacAudioCaptureService::recordingDuration() const
{
    if (m_isRecording.value() && m_recordingStartTime)
        return Platform::Async::toSeconds(m_loop.clocks().continuousNow() - *m_recordingStartTime);
    return m_recordingDuration.value();
}

void MacAudioCaptureService::scheduleDurationTick()
{
    if (m_durationTimer)
        m_loop.cancel(*m_durationTimer);
    std::weak_ptr<MacAudioCaptureService> weak = weak_from_this();
    m_durationTimer = m_loop.postAfter(Platform::Async::seconds(1.0), [weak] {
        auto self = weak.lock();
        if (!self || !self->m_isRecording.value())
            return;
        self->m_durationTimer.reset();
        self->m_recordingDuration.set(self->recordingDuration());
        self->scheduleDurationTick();
    });
}

void MacAudioCaptureService::changed()
{
    if (m_onChange)
        m_onChange();
}

// --- input devices --------------------------------------------------------------------------------

// A microphone: it has input channels and is no output's monitor (choosing one would dictate the speakers).
bool MacAudioCaptureService::isMicrophone(const Platform::Audio::AudioInputDevice& device)
{
    return device.inputChannelCount >= 1 && !device.isMonitor;
}

std::vector<MacAudioCaptureService::AudioDevice> MacAudioCaptureService::inputDevices(
    Platform::Audio::AudioCaptureBackend& backend)
{
    std::vector<AudioDevice> result;
    for (const auto& device : backend.inputDevices())
        if (isMicrophone(device))
            result.push_back(AudioDevice { device.id, device.name, device.uid });
    return result;
}

std::optional<MacAudioCaptureService::AudioDevice> MacAudioCaptureService::inputDevice(
    Platform::Audio::AudioCaptureBackend& backend, std::uint32_t id)
{
    for (const auto& device : backend.inputDevices())
        if (device.id == id && isMicrophone(device))
            return AudioDevice { device.id, device.name, device.uid };
    return std::nullopt;
}

std::string MacAudioCaptureService::effectiveSelectedDeviceUID(
    const Platform::Foundation::Preferences& preferences, const std::vector<AudioDevice>& among)
{
    if (auto stored = preferences.string(selectedAudioInputUIDKey))
        for (const auto& device : among)
            if (device.uid == *stored)
                return *stored;
    return std::string(defaultDeviceUID);
}

void MacAudioCaptureService::saveSelectedDeviceUID(Platform::Foundation::Preferences& preferences, std::string_view uid)
{
    if (uid == defaultDeviceUID)
        preferences.remove(selectedAudioInputUIDKey);
    else
        preferences.setString(selectedAudioInputUIDKey, std::string(uid));
}

std::optional<Platform::Audio::AudioInputDevice> MacAudioCaptureService::selectInputDevice(
    const std::optional<std::string>& uid, const std::vector<Platform::Audio::AudioInputDevice>& devices)
{
    if (!uid)
        return std::nullopt;
    for (const auto& device : devices)
        if (device.uid == *uid && isMicrophone(device))
            return device;
    return std::nullopt;
}

std::optional<AudioFormat> MacAudioCaptureService::standardFormat(const Platform::Audio::AudioInputDevice& device)
{
    if (!(device.nominalSampleRate > 0) || device.inputChannelCount < 1)
        return std::nullopt;
    return AudioFormat::make(Platform::Audio::CommonFormat::float32, device.nominalSampleRate, device.inputChannelCount,
        Platform::Audio::ChannelLayout::planar);
}

std::shared_ptr<ConfigurationRelay> MacAudioCaptureService::makeRelay()
{
    auto relay = std::make_shared<ConfigurationRelay>();
    std::weak_ptr<ConfigurationRelay> weakRelay = relay;
    std::weak_ptr<MacAudioCaptureService> weakService = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    // Runs on the backend's thread: only posts.
    relay->notify = [loop, weakRelay, weakService] {
        loop->post([weakRelay, weakService] {
            auto service = weakService.lock();
            auto relay = weakRelay.lock();
            if (service && relay && service->m_configChangeObserver == relay)
                service->handleConfigurationChange();
        });
    };
    return relay;
}

void MacAudioCaptureService::observeConfigurationChanges(const std::shared_ptr<CaptureEngine>& engine)
{
    m_configChangeObserver = engine->relay;
    m_configChangeObserver->armed.store(true, std::memory_order_release);
}

void MacAudioCaptureService::removeConfigurationObserver()
{
    if (m_configChangeObserver) {
        m_configChangeObserver->armed.store(false, std::memory_order_release);
        m_configChangeObserver.reset();
    }
    if (m_configChangeDebounceTask) {
        m_configChangeDebounceTask.cancel();
        m_configChangeDebounceTask = {};
    }
}

void MacAudioCaptureService::handleConfigurationChange()
{
    m_configChangeDebounceTask.cancel();
    m_configChangeDebounceTask = Platform::Async::startTask(m_loop, weak_from_this(), debounceConfigurationChange());
}

Task<void> MacAudioCaptureService::debounceConfigurationChange()
{
    co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(configurationDebounceSeconds));
    Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
    if (self.isCancelled())
        co_return;
    co_await recoverFromConfigurationChange();
}

Task<void> MacAudioCaptureService::recoverFromConfigurationChange()
{
    if (m_isRebuilding) {
        // Recoveries never overlap: look again once this one is over.
        handleConfigurationChange();
        co_return;
    }
    m_isRebuilding = true;
    if (!m_isRecording.value() || !m_bufferContinuation) {
        m_isRebuilding = false;
        co_return;
    }
    const std::int64_t generation = m_startGeneration;
    RawSender continuation = m_bufferContinuation;
    if (m_audioEngine) {
        if (m_audioEngine->isRunning()) {
            m_isRebuilding = false;
            co_return;
        }
        const bool started = co_await restartWithTimeout(m_audioEngine, startTimeoutSeconds);
        if (m_startGeneration != generation || !m_isRecording.value()) {
            m_isRebuilding = false;
            co_return;
        }
        if (started) {
            if (m_onInputDeviceChanged)
                m_onInputDeviceChanged();
            m_isRebuilding = false;
            co_return;
        }
    }
    co_await rebuild(generation, std::move(continuation));
    m_isRebuilding = false;
}

Task<bool> MacAudioCaptureService::restartWithTimeout(std::shared_ptr<CaptureEngine> engine, double timeoutSeconds)
{
    Platform::Async::MainLoop& loop = m_loop;
    OneShot<bool> completion;
    auto onTimeout = [completion] { completion.complete(false); };
    const Platform::Async::TimerId timer
        = loop.postAfter(Platform::Async::seconds(timeoutSeconds), std::move(onTimeout));
    auto work = [completion, engine] {
        std::lock_guard lock(engine->operationMutex);
        if (!engine->stream) {
            completion.complete(false);
            return;
        }
        bool started = false;
        try {
            engine->stream->start();
            started = true;
        } catch (...) {
            // A failed restart leads to a rebuild; the error itself is not needed.
        }
        // The time-out won: the late stream is stopped again.
        if (!completion.complete(started) && started)
            engine->stream->stop();
    };
    runAudioOperation(applicationIdentifier, AudioOperation::restart, std::move(work));
    const bool started = co_await completion;
    loop.cancel(timer);
    co_return started;
}

Task<void> MacAudioCaptureService::rebuild(std::int64_t generation, RawSender continuation)
{
    removeConfigurationObserver();
    if (m_audioEngine) {
        std::shared_ptr<CaptureEngine> old = m_audioEngine;
        runAudioOperation(applicationIdentifier, AudioOperation::teardown, [old] {
            std::lock_guard lock(old->operationMutex);
            if (old->stream)
                old->stream->stop();
        });
    }
    // A device chosen during the recording takes effect here; a vanished one falls back to the default.
    std::optional<std::string> selectedUID = m_preferences.string(selectedAudioInputUIDKey);
    auto starting = startEngineWithTimeout(std::move(selectedUID), continuation, startTimeoutSeconds);
    auto started = co_await Platform::Async::settled(std::move(starting));
    // Time-out or engine error: the reason is not passed on.
    std::optional<EngineHandoff> handoff;
    if (started)
        handoff.emplace(std::move(started.value()));
    if (handoff && !handoff->referenceFormat) {
        // A new stream without a format cannot carry the recording on: a failed restart.
        discardEngine(std::move(handoff->engine));
        handoff.reset();
    }
    if (!handoff) {
        if (m_startGeneration == generation) {
            stop();
            if (m_onCaptureFailed)
                m_onCaptureFailed();
        }
        co_return;
    }
    if (m_startGeneration != generation || !m_isRecording.value() || !m_bufferContinuation) {
        discardEngine(std::move(handoff->engine));
        co_return;
    }
    // The old engine (stopped by the teardown) is destroyed off the main thread when released.
    m_audioEngine = std::move(handoff->engine);
    observeConfigurationChanges(m_audioEngine);
    if (m_onInputDeviceChanged)
        m_onInputDeviceChanged();
}

} // namespace TavrinMac
