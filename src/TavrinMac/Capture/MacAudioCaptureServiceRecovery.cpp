// MacAudioCaptureServiceRecovery.cpp - surviving audio configuration changes: the notification
// relay, the 0.3-second debounce, restarting the stream or rebuilding one into the same raw stream.
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Audio/AudioOperation.h"
#include "TavrinMac/Capture/ApplicationIdentifier.h"

namespace TavrinMac {

using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Audio::AudioOperation;
using Platform::Audio::runAudioOperation;
using Capture::CaptureEngine;
using Capture::ConfigurationRelay;
using Capture::EngineHandoff;
using Capture::RawSender;

// Turns notices of a changed audio configuration into recovery attempts on the main loop. The
// relay's notify only posts; on the loop the service restarts a debounce task, and when that wakes
// uncancelled it tries to restart the current engine and, failing that, builds a new one feeding
// the same raw sender. m_isRebuilding keeps recoveries from overlapping. m_startGeneration, copied
// before the waits, tells afterwards whether the recording being recovered is still the current
// one. Restart and teardown run through runAudioOperation and take the engine's operationMutex
// before touching its stream.
std::shared_ptr<ConfigurationRelay> MacAudioCaptureService::makeRelay()
{
    auto relay = std::make_shared<ConfigurationRelay>();
    // The closure below is stored in the relay itself, so capturing the shared pointer would form
    // a cycle that keeps the relay alive forever.
    std::weak_ptr<ConfigurationRelay> weakRelay = relay;
    std::weak_ptr<MacAudioCaptureService> weakService = weak_from_this();
    Platform::Async::MainLoop* loop = &m_loop;
    // Runs on the backend's thread: only posts.
    relay->notify = [loop, weakRelay, weakService] {
        loop->post([weakRelay, weakService] {
            auto service = weakService.lock();
            auto relay = weakRelay.lock();
            // A notice can still be queued when its relay has been removed or replaced; comparing
            // with the current observer drops it, so an old engine cannot start a recovery of the
            // new one.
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
    // Each notice replaces the pending wait: notices at 0, 0.1 and 0.2 seconds lead to one
    // recovery at about 0.5 seconds.
    m_configChangeDebounceTask.cancel();
    m_configChangeDebounceTask = Platform::Async::startTask(m_loop, weak_from_this(), debounceConfigurationChange());
}

Task<void> MacAudioCaptureService::debounceConfigurationChange()
{
    co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(configurationDebounceSeconds));
    // The task's own cancel flag decides here, so a wait replaced by a later notice ends without
    // recovering.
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
    // Each return below has to clear this flag again. Left set, it would make later notices
    // reschedule themselves without ever recovering.
    m_isRebuilding = true;
    if (!m_isRecording || !m_bufferContinuation) {
        m_isRebuilding = false;
        co_return;
    }
    // Copied before the first wait, because the recording can be stopped or a new one started
    // while this coroutine is suspended.
    const std::int64_t generation = m_startGeneration;
    RawSender continuation = m_bufferContinuation;
    if (m_audioEngine) {
        if (m_audioEngine->isRunning()) {
            m_isRebuilding = false;
            co_return;
        }
        const bool started = co_await restartWithTimeout(m_audioEngine, startTimeoutSeconds);
        // The recording ended or was replaced during the wait, so neither the callback nor a
        // rebuild may follow, whatever the restart gave.
        if (m_startGeneration != generation || !m_isRecording) {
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

// The timer and the audio work race to complete one shot, and the first decides the result. The
// engine is taken by value so that the work can still use it after a time-out.
Task<bool> MacAudioCaptureService::restartWithTimeout(std::shared_ptr<CaptureEngine> engine, double timeoutSeconds)
{
    Platform::Async::MainLoop& loop = m_loop;
    OneShot<bool> completion;
    auto onTimeout = [completion] { completion.complete(false); };
    const Platform::Async::TimerId timer = loop.postAfter(Platform::Async::seconds(timeoutSeconds), std::move(onTimeout));
    auto work = [completion, engine] {
        // Held over the start and a possible late stop, so the teardown in rebuild, which takes
        // the same mutex, cannot run in between.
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
    runAudioOperation(applicationIdentifier, AudioOperation::Restart, std::move(work));
    const bool started = co_await completion;
    loop.cancel(timer);
    co_return started;
}

Task<void> MacAudioCaptureService::rebuild(std::int64_t generation, RawSender continuation)
{
    // Done before the old stream is stopped, so that notices caused by the teardown fail the
    // observer check.
    removeConfigurationObserver();
    if (m_audioEngine) {
        std::shared_ptr<CaptureEngine> old = m_audioEngine;
        runAudioOperation(applicationIdentifier, AudioOperation::Teardown, [old] {
            std::lock_guard lock(old->operationMutex);
            if (old->stream)
                old->stream->stop();
        });
    }
    // A device chosen during the recording takes effect here; a vanished one falls back to the default.
    std::optional<std::string> selectedUID = m_preferences.string(selectedAudioInputUIDKey);
    // Filled only on success; empty stands for a time-out and an engine error alike.
    std::optional<EngineHandoff> handoff;
    try {
        EngineHandoff started = co_await startEngineWithTimeout(std::move(selectedUID), continuation, startTimeoutSeconds);
        handoff.emplace(std::move(started));
    } catch (...) {
        // Time-out or engine error: the reason is not passed on.
    }
    if (!handoff) {
        // Only the recording this rebuild belongs to is stopped and reported as failed; a newer
        // one is left alone.
        if (m_startGeneration == generation) {
            stop();
            if (m_onCaptureFailed)
                m_onCaptureFailed();
        }
        co_return;
    }
    // The engine came up for a recording that is over, so it is discarded instead of installed.
    if (m_startGeneration != generation || !m_isRecording || !m_bufferContinuation) {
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
