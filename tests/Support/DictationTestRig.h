// DictationTestRig.h - the session controller on a manual loop with everything around it faked at the
// platform edge: a scripted capture backend, an engine manager whose engine and voice-activity model the
// test chooses, the real paste service over fake desktop backends, a fake tone player and a temporary
// transcript store.
#pragma once

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Desktop/Fakes/FakeAccessibility.h"
#include "Platform/Desktop/Fakes/FakeKeyInjector.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Support/LoopPump.h"
#include "Support/TemporaryFolder.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "Platform/Desktop/Fakes/FakeProcessLauncher.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Feedback/Fakes/FakeTonePlayer.h"
#include "TavrinMac/Feedback/KeyFeedback.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "SpeechVAD/VAD/SileroVADModel.h"
#include "Support/SileroTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace TavrinMac {

inline void PrintTo(const RecordingState& state, std::ostream* out)
{
    static const char* const names[] = { "done", "error", "idle", "recording", "processing" };
    *out << names[static_cast<int>(state.kind())];
    if (state.kind() == RecordingState::Kind::done)
        *out << "(\"" << state.text() << "\")";
    if (state.error())
        *out << "(" << state.error()->message() << ")";
}

} // namespace TavrinMac

namespace Tavrin::Testing {

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputDevice;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;
using Platform::Desktop::RunningApplication;
using TavrinMac::MacRecordingCoordinator;
using State = TavrinMac::MacRecordingCoordinator::State;
using Kind = State::Kind;
using TavrinMac::RecordingError;

// The microphone of every test: 48 kHz, two channels (the capture delivers 32-bit float planar).
inline std::vector<AudioInputDevice> microphone()
{
    return { AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false } };
}

// The engine manager gets its one engine from here: the test's engine sits in the system engine's slot
// (so the manager's choice falls on it whatever its mode); none means no engine is installed.
class SlotEngineFactory final : public TavrinMac::EngineFactory {
public:
    std::shared_ptr<TavrinMac::SpeechEngine> engine;

    std::shared_ptr<TavrinMac::SpeechEngine> makeAppleSpeechAnalyzerEngine() override { return engine; }
    std::shared_ptr<TavrinMac::VentriqEngine> makeVentriqEngine() override { return nullptr; }
    std::shared_ptr<TavrinMac::ParakeetTDTEngine> makeParakeetTDTEngine() override { return nullptr; }
};

class NoVentriqModels final : public TavrinMac::VentriqModelStore {
public:
    Platform::Async::Task<std::filesystem::path> download(std::string, Progress) override
    {
        throw std::runtime_error("no downloads in tests");
        co_return std::filesystem::path();
    }
    std::optional<std::filesystem::path> localFolder(const std::string&) const override { return std::nullopt; }
    void deleteModel(const std::string&) override { }
};

// A streaming engine the test scripts: it counts the buffers it reads, passes on whatever the test
// sends through `results`, and when its input ends sends `atInputEnd` and finishes its stream (unless
// `keepOpen`). Main thread.
class ScriptedStreamingEngine final : public TavrinMac::SpeechEngine,
                                      public std::enable_shared_from_this<ScriptedStreamingEngine> {
public:
    explicit ScriptedStreamingEngine(Platform::Async::MainLoop& loop)
        : m_loop(loop)
    {
    }

    TavrinMac::EngineID id() const override { return TavrinMac::EngineID::appleSpeechAnalyzer; }
    TavrinMac::EngineTranscriptionMode mode() const override { return TavrinMac::EngineTranscriptionMode::streaming; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale) override { co_return; }

    TavrinMac::TranscriptionResultStream transcribe(
        TavrinMac::AudioBufferStream stream, AudioFormat format, Platform::Locale::Locale) override
    {
        auto channel = Platform::Async::makeChannel<TavrinMac::TranscriptionResult>();
        results = channel.sender;
        formats.push_back(format);
        Platform::Async::startTask(m_loop, consume(std::move(stream), channel.sender, shared_from_this()));
        return std::move(channel.receiver);
    }

    // The sender of the newest result stream.
    Platform::Async::ChannelSender<TavrinMac::TranscriptionResult> results;
    std::vector<TavrinMac::TranscriptionResult> atInputEnd;
    bool keepOpen = false;
    std::vector<AudioFormat> formats;
    std::size_t buffersRead = 0;
    bool inputEnded = false;
    std::size_t inputsEnded = 0;
    // Every input it was given has ended (so no capture stream is left to drain).
    bool allInputsEnded() const { return inputsEnded == formats.size(); }

private:
    static Platform::Async::Task<void> consume(TavrinMac::AudioBufferStream stream,
        Platform::Async::ChannelSender<TavrinMac::TranscriptionResult> output,
        std::shared_ptr<ScriptedStreamingEngine> engine)
    {
        for (;;) {
            std::optional<SharedAudioPCMBuffer> buffer = co_await Platform::Async::next(stream);
            if (!buffer)
                break;
            ++engine->buffersRead;
        }
        engine->inputEnded = true;
        ++engine->inputsEnded;
        for (const TavrinMac::TranscriptionResult& result : engine->atInputEnd)
            output.yield(result);
        if (!engine->keepOpen)
            output.finish();
    }

    Platform::Async::MainLoop& m_loop;
};

// The main loop of a session rig and what the session controller meets at the platform edge: the capture
// backend with the one microphone, preferences, 16 GB of memory, a fake desktop with the editor in front,
// the real paste service over it, key feedback, fake tones, a temporary transcript store and the engine
// factory with the test's engine in its slot.
template <class Loop> struct SessionSurroundings {
    const RunningApplication editor { 4242, "Gedit", "gedit", 0x400001 };

    Loop loop;
    Platform::Audio::FakeAudioCaptureBackend backend;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Foundation::ScriptedSystemInfo systemInfo;

    Platform::Desktop::FakeWorkspace workspace;
    TavrinMac::WorkspaceNotificationCenter notifications { workspace, nullptr };
    Platform::Desktop::FakeAccessibility accessibility;
    Platform::Desktop::FakeKeyInjector injector;
    Platform::Desktop::FakePasteboard pasteboard;
    Platform::Desktop::FakeProcessLauncher launcher;
    TavrinMac::InputAccessSettings settings { launcher, "GNOME", "/usr/share/doc/tavrin/input-access.md" };
    bool inputAccessGranted = true;
    std::shared_ptr<TavrinMac::AutoPasteService> autoPasteOwner
        = TavrinMac::AutoPasteService::create({ loop, workspace, notifications, accessibility, &injector, pasteboard,
            settings, [this] { return inputAccessGranted; }, [] { return false; } });
    TavrinMac::AutoPasteService& autoPaste = *autoPasteOwner;

    TavrinMac::KeyFeedback keyFeedback { { std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources/sounds", {} } };
    TavrinMac::FakeTonePlayer tones;

    Tavrin::Testing::TemporaryFolder folder;
    std::shared_ptr<TavrinMac::TranscriptStore> store
        = std::make_shared<TavrinMac::TranscriptStore>(folder.path() / "default.store");

    std::shared_ptr<SlotEngineFactory> factory = std::make_shared<SlotEngineFactory>();

    SessionSurroundings()
    {
        backend.setDevices(microphone());
        systemInfo.memoryBytes = 16'000'000'000;
        workspace.frontmost = editor;
    }

    // An engine manager over these parts: the factory's engine, no Whisper models, the system engine
    // (when `systemSpeechAvailable` says it exists) in en_US.
    std::shared_ptr<TavrinMac::EngineManager> makeManager(Platform::Async::WorkQueue& diskQueue,
        TavrinMac::EngineManager::VADModelLoader loadVADModel, std::function<bool()> systemSpeechAvailable)
    {
        return TavrinMac::EngineManager::create({
            .loop = loop,
            .preferences = preferences,
            .systemInfo = systemInfo,
            .diskQueue = diskQueue,
            .factory = factory,
            .ventriqModels = std::make_shared<NoVentriqModels>(),
            .loadVADModel = std::move(loadVADModel),
            .systemSpeechAvailable = std::move(systemSpeechAvailable),
            .systemSpeechLocales = []() -> Platform::Async::Task<std::vector<std::string>> {
                co_return std::vector<std::string> { "en_US" };
            },
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = "/nonexistent/tavrin-test/data",
        });
    }

    // A coordinator over these parts and `manager`.
    std::shared_ptr<MacRecordingCoordinator> makeCoordinator(Platform::Async::MainLoop& background,
        Platform::Async::WorkQueue& conversion, std::shared_ptr<TavrinMac::EngineManager> manager)
    {
        return MacRecordingCoordinator::create(
            { loop, background, backend, conversion, preferences, pasteboard, autoPaste, keyFeedback, tones },
            std::move(manager));
    }
};

struct DictationRig : SessionSurroundings<Platform::Async::ManualLoop> {
    Platform::Async::ManualLoop background;
    Platform::Async::ManualWorkQueue queue;

    // What the engine manager's voice-activity loader answers; null makes every load fail.
    std::shared_ptr<SpeechVAD::SileroVADModel> vadModel;
    int vadLoads = 0;
    std::shared_ptr<TavrinMac::EngineManager> manager;
    std::shared_ptr<MacRecordingCoordinator> coordinator;
    std::vector<State> hookCalls;

    ~DictationRig()
    {
        if (coordinator) {
            coordinator->setOnStateChange(nullptr);
            coordinator->setOnChange(nullptr);
            coordinator->audioCaptureService().setOnChange(nullptr);
            coordinator->cancelRecording();
        }
        while (backend.heldStartCount() > 0)
            backend.releaseHeldStart(false);
        settleThreads();
        // Pending timers (notices, the pasteboard's restore, model-load retries) run out.
        advance(30.0, 0.5);
        coordinator.reset();
        manager.reset();
        settleThreads();
    }

    // Waits until no capture operation thread is left (their last act posts to the loop) and runs
    // what they posted.
    void settleThreads()
    {
        EXPECT_TRUE(pumpUntil([&] {
            return backend.heldStartCount() == 0 && Platform::Audio::runningAudioOperations() == 0;
        })) << "capture operations still running at the end of the test";
        pump();
    }

    // Creates the manager (with `engine` as its only engine) and the coordinator. The voice-activity
    // model loads at creation when `vadModel` is set.
    MacRecordingCoordinator& start(std::shared_ptr<TavrinMac::SpeechEngine> engine)
    {
        factory->engine = engine;
        manager = makeManager(
            queue,
            [this]() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> {
                ++vadLoads;
                if (!vadModel)
                    throw std::runtime_error("the model is not reachable");
                co_return vadModel;
            },
            [engine] { return engine != nullptr; });
        coordinator = makeCoordinator(background, queue, manager);
        coordinator->setOnStateChange([this](const State& state) { hookCalls.push_back(state); });
        pump();
        return *coordinator;
    }

    // Runs the main loop, the background executor, the conversion queue and the fake's capture thread
    // until none of them has work now. Virtual time does not move.
    void pump()
    {
        for (int round = 0; round < 100000; ++round) {
            backend.drain();
            std::size_t ran = loop.runUntilIdle();
            ran += background.runUntilIdle();
            ran += queue.runAll();
            if (ran == 0)
                return;
        }
    }

    // Pumps until `done` holds; other threads get up to twenty seconds of real time.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return Tavrin::Testing::pumpUntil(
            done, [this] { pump(); }, std::chrono::seconds(20));
    }

    // Moves virtual time in steps of `step`, pumping after each.
    void advance(double seconds, double step = 0.05)
    {
        for (double moved = 0; moved < seconds - 1e-9; moved += step) {
            loop.advance(std::min(step, seconds - moved));
            pump();
        }
    }

    // Starts a dictation (en_US, the rig's store, the editor as target) and waits until capture runs.
    void startDictation(bool waitForCapture = true)
    {
        coordinator->startRecording(Platform::Locale::Locale("en_US"), store, editor);
        if (waitForCapture) {
            EXPECT_TRUE(pumpUntil([&] { return coordinator->audioCaptureService().isRecording(); }))
                << "capture never started";
        }
    }

    // The stream of the running capture (the newest the backend made).
    Platform::Audio::FakeCaptureStreamControl currentStream() const
    {
        return backend.stream(backend.streamCount() - 1);
    }

    // Hands the buffers to the running capture, one at a time, and lets everything run.
    void deliver(const std::vector<SharedAudioPCMBuffer>& buffers)
    {
        for (const SharedAudioPCMBuffer& buffer : buffers) {
            currentStream().deliver(buffer);
            pump();
        }
    }

    void stop()
    {
        coordinator->stopRecording(store);
        pump();
    }
};

// `samples` as capture-sized (8192 frames) float planar buffers at `rate`, the same samples on each of
// `channels` channels.
inline std::vector<SharedAudioPCMBuffer> captureSizedBuffers(
    const std::vector<float>& samples, double rate, std::uint32_t channels)
{
    constexpr std::size_t frames = 8192;
    std::vector<SharedAudioPCMBuffer> buffers;
    for (std::size_t at = 0; at < samples.size(); at += frames) {
        const std::size_t count = std::min(frames, samples.size() - at);
        std::shared_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(
            AudioFormat::standard(rate, channels), static_cast<AudioPCMBuffer::FrameCount>(frames));
        buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(count));
        for (std::uint32_t channel = 0; channel < channels; ++channel)
            std::copy_n(
                samples.begin() + static_cast<std::ptrdiff_t>(at), count, buffer->floatChannel(channel).begin());
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// A speech fixture (tests/fixtures/speech/<name>) as the microphone delivers it: capture-sized
// buffers at the file's rate on two channels.
inline std::vector<SharedAudioPCMBuffer> fixtureBuffers(const std::string& name, double* rate = nullptr)
{
    auto [samples, fileRate]
        = AudioCommon::AudioFileLoader::loadWAV(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/speech" / name);
    if (rate)
        *rate = fileRate;
    return captureSizedBuffers(samples, fileRate, 2);
}

// `seconds` of a constant value at 48 kHz on two channels, in capture-sized buffers.
inline std::vector<SharedAudioPCMBuffer> constantBuffers(double seconds, float value = 0.1f)
{
    return captureSizedBuffers(std::vector<float>(static_cast<std::size_t>(seconds * 48000), value), 48000, 2);
}

// The real Silero model (compiled variant), loaded once per test program and shared by its dictations,
// as the engine manager shares it.
inline std::shared_ptr<SpeechVAD::SileroVADModel> sileroModel()
{
    static const std::shared_ptr<SpeechVAD::SileroVADModel> model
        = Tavrin::Testing::loadModel(SpeechVAD::SileroVADEngine::coreml);
    return model;
}

// The virtual time of the rig's loop, in seconds.
inline double now(const DictationRig& rig) { return Platform::Async::toSeconds(rig.loop.now()); }

using StateTimes = std::vector<std::pair<State, double>>;

// The rig's hook, plus the virtual time of every state write.
inline std::shared_ptr<StateTimes> timeStates(DictationRig& rig)
{
    auto times = std::make_shared<StateTimes>();
    rig.coordinator->setOnStateChange([&rig, times](const State& state) {
        rig.hookCalls.push_back(state);
        times->emplace_back(state, now(rig));
    });
    return times;
}

// When the state first became `kind`, or NaN.
inline double firstAt(const std::shared_ptr<StateTimes>& times, Kind kind)
{
    for (const auto& [state, at] : *times) {
        if (state.kind() == kind)
            return at;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// A streaming dictation in a rig of its own: the scripted engine, capture running, the result task
// reading; everything it sends goes through the engine's result stream.
struct StreamingDictation {
    DictationRig rig;
    std::shared_ptr<ScriptedStreamingEngine> engine = std::make_shared<ScriptedStreamingEngine>(rig.loop);
    MacRecordingCoordinator& coordinator = rig.start(engine);
    std::vector<MacRecordingCoordinator::Property> changes;

    StreamingDictation()
    {
        coordinator.setOnChange([this](MacRecordingCoordinator::Property property) { changes.push_back(property); });
    }

    // Starts a dictation saving into `context` and waits for its own result task (a failed dictation
    // may leave the last one's behind).
    void begin(MacRecordingCoordinator::ModelContext context)
    {
        const Platform::Async::TaskHandle previous = coordinator.resultTask();
        coordinator.startRecording(Platform::Locale::Locale("en_US"), std::move(context), rig.editor);
        EXPECT_TRUE(rig.pumpUntil([&] {
            return coordinator.audioCaptureService().isRecording() && coordinator.resultTask()
                && coordinator.resultTask() != previous;
        })) << "the dictation never got to its result task";
    }
    void begin() { begin(rig.store); }
    void send(TavrinMac::TranscriptionResult result)
    {
        engine->results.yield(std::move(result));
        rig.pump();
    }
    // Moves virtual time until the finish step has ended (at most 20 virtual seconds).
    void finish()
    {
        for (int step = 0; step < 400 && coordinator.state().kind() == Kind::processing; ++step)
            rig.advance(0.05);
    }
};

} // namespace Tavrin::Testing
