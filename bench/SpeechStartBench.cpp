// SpeechStartBench.cpp - how much of what is said after the hotkey press the recording keeps: the time
// from the press to the first captured frame, on a private PulseAudio daemon (the tests' rig), through
// the hotkey service, the session controller and the capture service on real loops.
//
// The press is posted to the main loop as the desktop's input observer does; the first captured frame
// is when the first frame of the first buffer the capture delivers was recorded (its arrival less its
// length). The reference, measured in the same run, is the audio server's own cost of the same thing: a
// record stream connected on a client connection that is already up, to its first frame. A second run
// wires the session without opening the microphone at the press, as before: the two rows of one run compare.
//   press_to_first_frame_ratio   press → first captured frame / reference (1 would be a perfect client)
//   app_share_ms                 press → first captured frame less the reference, in milliseconds
//   steps (ratios to the reference, from the press): intent_ratio (the session was asked to start),
//   stream_made_ratio (the backend was asked for a stream), stream_started_ratio (its start returned)
#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Desktop/Fakes/FakeAccessibility.h"
#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakeInputObserver.h"
#include "Platform/Desktop/Fakes/FakeKeyInjector.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "Platform/Desktop/Fakes/FakeProcessLauncher.h"
#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/PulseAudioRig.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "TavrinMac/Feedback/Fakes/FakeTonePlayer.h"
#include "TavrinMac/Feedback/KeyFeedback.h"

#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Platform::Audio::AudioCaptureBackend;
using Platform::Audio::AudioCaptureRequest;
using Platform::Audio::AudioCaptureStream;
using Platform::Audio::AudioPCMBuffer;

namespace {

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// --- the reference: the server's own stream start ------------------------------------------------

struct RawRecord {
    pa_threaded_mainloop* loop = nullptr;
    bool firstRead = false;
    Clock::time_point firstFrame;
    std::size_t bytesPerSecond = 0;
};

void rawRead(pa_stream* stream, std::size_t, void* userdata)
{
    auto* record = static_cast<RawRecord*>(userdata);
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
        return;
    if (!record->firstRead) {
        record->firstRead = true;
        record->firstFrame = Clock::now()
            - std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(bytes) / double(record->bytesPerSecond)));
        pa_threaded_mainloop_signal(record->loop, 0);
    }
    pa_stream_drop(stream);
}

// Keeps the null sink rendering in small steps, as a microphone delivers its periods: silence, 10 ms ahead.
void writeSilence(pa_stream* stream, std::size_t bytes, void*)
{
    void* data = nullptr;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data)
        return;
    std::memset(data, 0, bytes);
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void contextChanged(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// One connection, kept up, that also keeps the sink rendering; each measure connects a record stream as the capture
// does (same device, rate, fragment size) and takes the time to its first frame.
class RawPulse {
public:
    RawPulse()
    {
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(m_loop);
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "SpeechStartBench");
        pa_context_set_state_callback(m_context, &contextChanged, m_loop);
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (
            PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(m_loop);
        m_ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (m_ready) {
            pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
            m_silence = pa_stream_new(m_context, "Pacing", &spec, nullptr);
            pa_stream_set_write_callback(m_silence, &writeSilence, nullptr);
            pa_buffer_attr attributes;
            attributes.maxlength = attributes.prebuf = attributes.minreq = attributes.fragsize
                = static_cast<std::uint32_t>(-1);
            attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
            pa_stream_connect_playback(m_silence, "testsink", &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
        }
        pa_threaded_mainloop_unlock(m_loop);
    }
    ~RawPulse()
    {
        pa_threaded_mainloop_lock(m_loop);
        if (m_silence) {
            pa_stream_set_write_callback(m_silence, nullptr, nullptr);
            pa_stream_disconnect(m_silence);
            pa_stream_unref(m_silence);
        }
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    bool ready() const { return m_ready; }

    // Seconds from the connect call to the first frame; negative on failure.
    double connectToFirstFrame(const char* device, std::uint32_t rate, std::uint8_t channels)
    {
        pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, rate, channels };
        RawRecord record;
        record.loop = m_loop;
        record.bytesPerSecond = pa_bytes_per_second(&spec);
        pa_threaded_mainloop_lock(m_loop);
        pa_stream* stream = pa_stream_new(m_context, "Reference", &spec, nullptr);
        pa_stream_set_read_callback(stream, &rawRead, &record);
        pa_buffer_attr attributes;
        attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq
            = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
        const Clock::time_point connectAt = Clock::now();
        pa_stream_connect_record(stream, device, &attributes,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
        while (!record.firstRead && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            pa_threaded_mainloop_wait(m_loop);
        const bool ok = record.firstRead;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(m_loop);
        return ok ? secondsBetween(connectAt, record.firstFrame) : -1;
    }

private:
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_silence = nullptr;
    bool m_ready = false;
};

// --- the application's path ------------------------------------------------------------------------

struct StepTimes {
    std::optional<Clock::time_point> intent, streamMade, streamStarted, firstFrame;
};

// When each step of one start happened; written on the capture threads and the main loop.
struct StartTimes : StepTimes {
    std::mutex mutex;
    std::condition_variable changed;

    void note(std::optional<Clock::time_point>& field, Clock::time_point at)
    {
        std::lock_guard lock(mutex);
        if (!field)
            field = at;
        changed.notify_all();
    }
    void reset()
    {
        std::lock_guard lock(mutex);
        intent = streamMade = streamStarted = firstFrame = std::nullopt;
    }
};

class TimedStream final : public AudioCaptureStream {
public:
    TimedStream(std::unique_ptr<AudioCaptureStream> inner, std::shared_ptr<StartTimes> times)
        : m_inner(std::move(inner))
        , m_times(std::move(times))
    {
    }
    void start() override
    {
        m_inner->start();
        m_times->note(m_times->streamStarted, Clock::now());
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }
    std::optional<Platform::Audio::AudioFormat> format() const override { return m_inner->format(); }
    std::string deviceUid() const override { return m_inner->deviceUid(); }

private:
    std::unique_ptr<AudioCaptureStream> m_inner;
    std::shared_ptr<StartTimes> m_times;
};

// The real backend, with every stream's start and first buffer timed.
class TimedBackend final : public AudioCaptureBackend {
public:
    explicit TimedBackend(std::shared_ptr<StartTimes> times)
        : m_times(std::move(times))
    {
    }
    std::vector<Platform::Audio::AudioInputDevice> inputDevices() override { return m_inner.inputDevices(); }
    std::unique_ptr<AudioCaptureStream> makeCaptureStream(AudioCaptureRequest request) override
    {
        m_times->note(m_times->streamMade, Clock::now());
        auto first = std::make_shared<std::atomic<bool>>(true);
        request.onBuffer = [times = m_times, first, inner = std::move(request.onBuffer)](const AudioPCMBuffer& buffer) {
            if (first->exchange(false)) {
                const double length = buffer.frameLength() / buffer.format().sampleRate();
                times->note(times->firstFrame,
                    Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(length)));
            }
            if (inner)
                inner(buffer);
        };
        return std::make_unique<TimedStream>(m_inner.makeCaptureStream(std::move(request)), m_times);
    }
    Platform::Audio::AudioDeviceSubscription subscribeDeviceChanges(
        std::function<void(const Platform::Audio::AudioDeviceChange&)> callback) override
    {
        return m_inner.subscribeDeviceChanges(std::move(callback));
    }

private:
    Platform::Audio::PulseAudioCaptureBackend m_inner;
    std::shared_ptr<StartTimes> m_times;
};

// A streaming engine that reads its input and says nothing.
class SilentEngine final : public TavrinMac::SpeechEngine {
public:
    explicit SilentEngine(Platform::Async::MainLoop& loop)
        : m_loop(loop)
    {
    }
    TavrinMac::EngineID id() const override { return TavrinMac::EngineID::appleSpeechAnalyzer; }
    TavrinMac::EngineTranscriptionMode mode() const override { return TavrinMac::EngineTranscriptionMode::streaming; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale) override { co_return; }
    TavrinMac::TranscriptionResultStream transcribe(
        TavrinMac::AudioBufferStream stream, Platform::Audio::AudioFormat, Platform::Locale::Locale) override
    {
        auto channel = Platform::Async::makeChannel<TavrinMac::TranscriptionResult>();
        Platform::Async::startTask(m_loop, drain(std::move(stream), channel.sender));
        return std::move(channel.receiver);
    }

private:
    static Platform::Async::Task<void> drain(
        TavrinMac::AudioBufferStream stream, Platform::Async::ChannelSender<TavrinMac::TranscriptionResult> output)
    {
        for (;;) {
            std::optional<Platform::Audio::SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(stream);
            if (!buffer)
                break;
        }
        output.finish();
    }
    Platform::Async::MainLoop& m_loop;
};

class OneEngineFactory final : public TavrinMac::EngineFactory {
public:
    std::shared_ptr<TavrinMac::SpeechEngine> engine;
    std::shared_ptr<TavrinMac::SpeechEngine> makeAppleSpeechAnalyzerEngine() override { return engine; }
    std::shared_ptr<TavrinMac::VentriqEngine> makeVentriqEngine() override { return nullptr; }
    std::shared_ptr<TavrinMac::ParakeetTDTEngine> makeParakeetTDTEngine() override { return nullptr; }
};

class NoModels final : public TavrinMac::VentriqModelStore {
public:
    Platform::Async::Task<std::filesystem::path> download(std::string, Progress) override
    {
        throw std::runtime_error("no downloads here");
        co_return std::filesystem::path();
    }
    std::optional<std::filesystem::path> localFolder(const std::string&) const override { return std::nullopt; }
    void deleteModel(const std::string&) override { }
};

template <class F> auto onLoop(Platform::Async::MainLoop& loop, F function) -> decltype(function())
{
    std::promise<decltype(function())> result;
    loop.post([&] { result.set_value(function()); });
    return result.get_future().get();
}

// The hotkey service and the session controller, wired as the application wires them, on real loops.
struct Session {
    std::shared_ptr<StartTimes> times = std::make_shared<StartTimes>();
    TimedBackend backend { times };
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Foundation::ScriptedSystemInfo systemInfo;
    Platform::Desktop::FakeWorkspace workspace;
    Platform::Desktop::FakeAccessibility accessibility;
    Platform::Desktop::FakeKeyInjector injector;
    Platform::Desktop::FakePasteboard pasteboard;
    Platform::Desktop::FakeProcessLauncher launcher;
    Platform::Desktop::FakeInputObserver observer;
    Platform::Desktop::FakeHotKeys hotKeys;
    Platform::Desktop::FakeSleepWatcher sleepWatcher;
    TavrinMac::InputAccessSettings settings { launcher, "GNOME", "/usr/share/doc/tavrin/input-access.md" };
    TavrinMac::KeyFeedback keyFeedback { { std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources/sounds", {} } };
    TavrinMac::FakeTonePlayer tones;
    Platform::Async::ThreadLoop loop;
    Platform::Async::ThreadLoop background;
    Platform::Async::WorkerPool workers { 2, "bench.work" };
    std::unique_ptr<TavrinMac::WorkspaceNotificationCenter> notifications;
    std::shared_ptr<TavrinMac::AutoPasteService> autoPaste;
    std::shared_ptr<TavrinMac::EngineManager> manager;
    std::shared_ptr<TavrinMac::MacRecordingCoordinator> coordinator;
    std::shared_ptr<TavrinMac::GlobalHotkeyService> hotkey;

    // openAtPress: wired as the application is (the microphone opens when the hotkey goes down); without
    // it, capture starts with the session, after the arm delay, as it did before.
    explicit Session(bool openAtPress)
    {
        TavrinMac::MacAudioCaptureService::saveSelectedDeviceUID(preferences, "testloop");
        systemInfo.memoryBytes = 16'000'000'000;
        loop.start("bench.main");
        background.start("bench.background");
        onLoop(loop, [&] {
            notifications = std::make_unique<TavrinMac::WorkspaceNotificationCenter>(workspace, &sleepWatcher);
            autoPaste = TavrinMac::AutoPasteService::create({ loop, workspace, *notifications, accessibility, &injector,
                pasteboard, settings, [] { return true; }, [] { return false; } });
            auto factory = std::make_shared<OneEngineFactory>();
            factory->engine = std::make_shared<SilentEngine>(loop);
            manager = TavrinMac::EngineManager::create({
                .loop = loop,
                .preferences = preferences,
                .systemInfo = systemInfo,
                .diskQueue = workers,
                .factory = factory,
                .ventriqModels = std::make_shared<NoModels>(),
                .loadVADModel = []() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> {
                    throw std::runtime_error("no voice model here");
                    co_return nullptr;
                },
                .systemSpeechAvailable = [] { return true; },
                .systemSpeechLocales = []() -> Platform::Async::Task<std::vector<std::string>> {
                    co_return std::vector<std::string> { "en_US" };
                },
                .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
                .applicationSupport = "/nonexistent/tavrin-bench/data",
            });
            coordinator = TavrinMac::MacRecordingCoordinator::create(
                { loop, background, backend, workers, preferences, pasteboard, *autoPaste, keyFeedback, tones },
                manager);
            hotkey = TavrinMac::GlobalHotkeyService::create(
                { loop, preferences, &observer, hotKeys, workspace, *notifications, [] { return true; } });
            std::weak_ptr<TavrinMac::MacRecordingCoordinator> weak = coordinator;
            coordinator->setOnStateChange([this](const TavrinMac::RecordingState& state) {
                if (state.kind() == TavrinMac::RecordingState::Kind::recording)
                    times->note(times->intent, Clock::now());
                else
                    hotkey->resetToIdle();
            });
            hotkey->setOnIntent([this](const TavrinMac::GlobalHotkeyService::Intent& intent) {
                using Kind = TavrinMac::GlobalHotkeyService::Intent::Kind;
                if (intent.kind == Kind::startRecording)
                    coordinator->startRecording(Platform::Locale::Locale("en_US"), nullptr, intent.targetApp);
                else if (intent.kind == Kind::stopRecording)
                    coordinator->stopRecording(nullptr);
                else
                    coordinator->cancelRecording();
            });
            if (openAtPress) {
                hotkey->setOnArming([this](bool arming) {
                    if (arming)
                        coordinator->prepareRecording();
                    else
                        coordinator->abandonPreparedRecording();
                });
            }
            hotkey->start();
            return 0;
        });
    }

    ~Session()
    {
        onLoop(loop, [&] {
            hotkey.reset();
            coordinator->setOnStateChange(nullptr);
            coordinator->cancelRecording();
            return 0;
        });
        settle();
        onLoop(loop, [&] {
            coordinator.reset();
            manager.reset();
            autoPaste.reset();
            notifications.reset();
            return 0;
        });
    }

    void settle()
    {
        while (Platform::Audio::runningAudioOperations() > 0)
            std::this_thread::sleep_for(1ms);
    }

    // One hold of the hotkey: seconds from the press to the first captured frame, and the steps.
    std::optional<StepTimes> holdOnce(Clock::time_point& pressedAt)
    {
        using namespace Platform::Desktop;
        times->reset();
        pressedAt = Clock::now();
        loop.post([this] {
            observer.emit({ InputEvent::Type::flagsChanged, KeyCode::rightCommand,
                Keyboard::modifierFlag(KeyCode::rightCommand) | Keyboard::deviceFlagBit(KeyCode::rightCommand) });
        });
        bool arrived = false;
        {
            std::unique_lock lock(times->mutex);
            arrived = times->changed.wait_for(lock, 30s, [&] { return times->firstFrame.has_value(); });
        }
        // The hold goes on until the session has taken the capture over, as a dictation's would.
        const Clock::time_point giveUp = Clock::now() + 30s;
        while (arrived && !onLoop(loop, [&] { return coordinator->audioCaptureService().isRecording(); })) {
            if (Clock::now() > giveUp)
                arrived = false;
            std::this_thread::sleep_for(2ms);
        }
        onLoop(loop, [&] {
            coordinator->cancelRecording();
            observer.emit({ InputEvent::Type::flagsChanged, KeyCode::rightCommand, 0 });
            return 0;
        });
        settle();
        if (!arrived)
            return std::nullopt;
        std::lock_guard lock(times->mutex);
        return StepTimes(*times);
    }
};

void pressToFirstCapturedFrame(benchmark::State& state)
{
    std::unique_ptr<Tavrin::Testing::PulseAudioRig> rig;
    try {
        rig = std::make_unique<Tavrin::Testing::PulseAudioRig>();
        rig->addLoopbackMicrophone();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    RawPulse raw;
    if (!raw.ready()) {
        state.SkipWithError("the reference connection did not come up");
        return;
    }
    Session session(state.range(0) != 0);
    // A first dictation opens the device connection; every later one is what is measured.
    Clock::time_point pressedAt;
    session.holdOnce(pressedAt);

    double subject = 0, reference = 0, intent = 0, made = 0, started = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        const double referenceSeconds = raw.connectToFirstFrame("testloop", 48000, 2);
        std::optional<StepTimes> times = session.holdOnce(pressedAt);
        if (referenceSeconds < 0 || !times || !times->firstFrame) {
            state.SkipWithError("a capture did not deliver");
            return;
        }
        const double seconds = secondsBetween(pressedAt, *times->firstFrame);
        state.SetIterationTime(seconds);
        subject += seconds;
        reference += referenceSeconds;
        intent += times->intent ? secondsBetween(pressedAt, *times->intent) : 0;
        made += times->streamMade ? secondsBetween(pressedAt, *times->streamMade) : 0;
        started += times->streamStarted ? secondsBetween(pressedAt, *times->streamStarted) : 0;
        ++rounds;
    }
    if (rounds == 0 || reference <= 0)
        return;
    state.counters["press_to_first_frame_ratio"] = subject / reference;
    state.counters["app_share_ms"] = 1000.0 * (subject - reference) / double(rounds);
    state.counters["reference_ms"] = 1000.0 * reference / double(rounds);
    state.counters["intent_ratio"] = intent / reference;
    state.counters["stream_made_ratio"] = made / reference;
    state.counters["stream_started_ratio"] = started / reference;
}

} // namespace

// Argument 1: the application as wired (microphone opened at the press); 0: capture opened by the session's start.
BENCHMARK(pressToFirstCapturedFrame)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
