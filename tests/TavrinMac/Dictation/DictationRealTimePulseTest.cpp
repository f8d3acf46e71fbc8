// DictationRealTimePulseTest.cpp - a long dictation in real time: the test's own PulseAudio daemon plays
// unbroken speech into its null sink, the session controller records it (a loopback microphone on the sink) on a real
// main loop and the system recogniser (pocketsphinx) transcribes it; only the paste target is faked. The recogniser's
// last pass over a long utterance comes well after the key release, and the text pasted must be that final result, not
// the draft before it.
#include "Support/DictationTestRig.h"

#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Desktop/Keys/KeyCodes.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"
#include "Support/PulseAudioRig.h"
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"
#include "TavrinMac/Text/ParagraphPreference.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>

using namespace Tavrin::Testing;
using namespace std::chrono_literals;
using Platform::Desktop::FakeKeyInjector;
using Platform::Desktop::FakePasteboard;
using Platform::Desktop::KeyDirection;

namespace {

// What an engine sent on its result stream, and how the stream ended. Written on the main loop, read by
// the test thread.
struct RecordedResults {
    std::mutex mutex;
    std::vector<TavrinMac::TranscriptionResult> results;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    bool ended = false; // the engine finished its stream (not a cancel from the reader)
    bool cancelled = false;
};

// Passes the real engine's results on unchanged and keeps a copy of each; a cancel by the reader reaches
// the engine at once.
class ResultRecordingEngine final : public TavrinMac::SpeechEngine {
public:
    ResultRecordingEngine(Platform::Async::MainLoop& loop, std::shared_ptr<TavrinMac::SpeechEngine> engine)
        : m_loop(loop)
        , m_engine(std::move(engine))
    {
    }

    TavrinMac::EngineID id() const override { return m_engine->id(); }
    TavrinMac::EngineTranscriptionMode mode() const override { return m_engine->mode(); }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) override
    {
        return m_engine->prepare(std::move(locale));
    }

    TavrinMac::TranscriptionResultStream transcribe(
        TavrinMac::AudioBufferStream stream, AudioFormat format, Platform::Locale::Locale locale) override
    {
        TavrinMac::TranscriptionResultStream results = m_engine->transcribe(std::move(stream), format, locale);
        auto relayed = Platform::Async::makeChannel<TavrinMac::TranscriptionResult>();
        relayed.sender.setOnTermination([state = results.state()](Platform::Async::ChannelTermination termination) {
            if (termination == Platform::Async::ChannelTermination::cancelled)
                state->cancel();
        });
        recorded = std::make_shared<RecordedResults>();
        Platform::Async::startTask(m_loop, relay(std::move(results), relayed.sender, recorded));
        return std::move(relayed.receiver);
    }

    // The newest transcription's record.
    std::shared_ptr<RecordedResults> recorded;

private:
    static Platform::Async::Task<void> relay(TavrinMac::TranscriptionResultStream results,
        Platform::Async::ChannelSender<TavrinMac::TranscriptionResult> output, std::shared_ptr<RecordedResults> record)
    {
        for (;;) {
            std::optional<TavrinMac::TranscriptionResult> result = co_await Platform::Async::next(results);
            if (!result)
                break;
            {
                std::lock_guard lock(record->mutex);
                record->results.push_back(*result);
                record->arrivals.push_back(std::chrono::steady_clock::now());
            }
            output.yield(std::move(*result));
        }
        std::lock_guard lock(record->mutex);
        record->cancelled = output.isTerminated();
        record->ended = !record->cancelled;
        output.finish();
    }

    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<TavrinMac::SpeechEngine> m_engine;
};

Platform::Async::Task<void> awaitAnalyzersReleased(
    std::shared_ptr<TavrinMac::AppleSpeechAnalyzerEngine> engine, std::shared_ptr<std::promise<void>> released)
{
    co_await engine->analyzersReleased();
    released->set_value();
}

// Runs `function` on `loop` and returns its result to the calling thread.
template <class F> auto onLoop(Platform::Async::MainLoop& loop, F function) -> decltype(function())
{
    std::promise<decltype(function())> result;
    loop.post([&] { result.set_value(function()); });
    return result.get_future().get();
}

// Looks at `condition` on the loop's thread until it holds or `limit` (a guard against a hang) passes.
template <class F> bool waitOnLoop(Platform::Async::MainLoop& loop, F condition, std::chrono::seconds limit)
{
    return Tavrin::Testing::pumpUntil(
        [&] { return onLoop(loop, condition); }, [] { std::this_thread::sleep_for(5ms); }, limit);
}

} // namespace

TEST(DictationInRealTime, aLongUnbrokenDictationPastesTheRecognisersFinalResultNotADraft)
{
    ASSERT_TRUE(Platform::Speech::SystemSpeech::isAvailable()) << "pocketsphinx-en-us is not installed";
    std::unique_ptr<Tavrin::Testing::PulseAudioRig> pulse;
    try {
        pulse = std::make_unique<Tavrin::Testing::PulseAudioRig>();
        // The session records microphones only: this one hears what the test plays.
        pulse->addLoopbackMicrophone();
    } catch (const std::exception& error) {
        FAIL() << "the PulseAudio test daemon did not start: " << error.what();
    }

    // The fixture's three phrases with every pause of 0.2 s or more cut out, four times over: about 18 s of
    // speech without a break for the recogniser to end an utterance at.
    Tavrin::Testing::TemporaryFolder folder;
    const std::filesystem::path speech = folder.path() / "unbroken-speech.wav";
    const auto made = pulse->run({ "sox", std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/speech/dictation-16k.wav",
        speech.string(), "silence", "1", "0.1", "0.1%", "-1", "0.2", "0.1%", "repeat", "3" });
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto [samples, rate] = AudioCommon::AudioFileLoader::loadWAV(speech);
    ASSERT_GE(double(samples.size()) / rate, 15.0) << "the fixture is too short to show a late final result";

    const RunningApplication editor { 4242, "Gedit", "gedit", 0x400001 };
    Platform::Foundation::MemoryPreferences preferences;
    TavrinMac::MacAudioCaptureService::saveSelectedDeviceUID(preferences, "testloop");
    Platform::Foundation::ScriptedSystemInfo systemInfo;
    systemInfo.memoryBytes = 16'000'000'000;
    Platform::Audio::PulseAudioCaptureBackend backend;
    Platform::Desktop::FakeWorkspace workspace;
    workspace.frontmost = editor;
    Platform::Desktop::FakeAccessibility accessibility;
    FakeKeyInjector injector;
    FakePasteboard pasteboard;
    Platform::Desktop::FakeProcessLauncher launcher;
    TavrinMac::InputAccessSettings settings { launcher, "GNOME", "/usr/share/doc/tavrin/input-access.md" };
    TavrinMac::KeyFeedback keyFeedback { { std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources/sounds", {} } };
    TavrinMac::FakeTonePlayer tones;
    auto store = std::make_shared<TavrinMac::TranscriptStore>(folder.path() / "default.store");
    const std::shared_ptr<SpeechVAD::SileroVADModel> vad = sileroModel();

    // Declared before the workers: they post to the loops until they are joined.
    Platform::Async::ThreadLoop loop;
    Platform::Async::ThreadLoop background;
    loop.start("tavrin.test.main");
    background.start("tavrin.test.feeding");
    Platform::Async::WorkerPool workers { 2, "tavrin.test.work" };

    std::unique_ptr<TavrinMac::WorkspaceNotificationCenter> notifications;
    std::shared_ptr<TavrinMac::AutoPasteService> autoPaste;
    std::shared_ptr<Platform::Speech::SpeechService> service;
    std::shared_ptr<TavrinMac::AppleSpeechAnalyzerEngine> engine;
    std::shared_ptr<ResultRecordingEngine> recordingEngine;
    std::shared_ptr<TavrinMac::EngineManager> manager;
    std::shared_ptr<MacRecordingCoordinator> coordinator;
    auto hookCalls = std::make_shared<std::vector<State>>();
    // The end, also after a failed assertion: no analyser, capture thread or task of the dictation is
    // left when the objects go, and they go on the main loop's thread.
    const auto tearDown = [&] {
        auto released = std::make_shared<std::promise<void>>();
        std::future<void> analyzersGone = released->get_future();
        onLoop(loop, [&] {
            if (coordinator) {
                coordinator->setOnStateChange(nullptr);
                coordinator->cancelRecording();
            }
            if (engine)
                Platform::Async::startTask(loop, awaitAnalyzersReleased(engine, released));
            else
                released->set_value();
            return 0;
        });
        EXPECT_EQ(analyzersGone.wait_for(60s), std::future_status::ready) << "an analyser outlived the dictation";
        EXPECT_TRUE(Tavrin::Testing::pumpUntil([] { return Platform::Audio::runningAudioOperations() == 0; },
            [] { std::this_thread::sleep_for(5ms); }, 60s))
            << "a capture operation outlived the dictation";
        onLoop(loop, [&] {
            coordinator.reset();
            manager.reset();
            recordingEngine.reset();
            engine.reset();
            service.reset();
            autoPaste.reset();
            notifications.reset();
            return 0;
        });
    };
    const std::unique_ptr<const void, std::function<void(const void*)>> atTheEnd(
        &tearDown, [&](const void*) { tearDown(); });
    onLoop(loop, [&] {
        notifications = std::make_unique<TavrinMac::WorkspaceNotificationCenter>(workspace, nullptr);
        autoPaste = TavrinMac::AutoPasteService::create(
            TavrinMac::AutoPasteService::Environment { loop, workspace, *notifications, accessibility, &injector,
                pasteboard, settings, [] { return true; }, [] { return false; } });
        service = Platform::Speech::SystemSpeech::makeService(loop);
        if (!service)
            return 0;
        engine = std::make_shared<TavrinMac::AppleSpeechAnalyzerEngine>(
            loop, service, background, TavrinMac::paragraphBreaksPreference(preferences));
        recordingEngine = std::make_shared<ResultRecordingEngine>(loop, engine);
        auto factory = std::make_shared<SlotEngineFactory>();
        factory->engine = recordingEngine;
        manager = TavrinMac::EngineManager::create({
            .loop = loop,
            .preferences = preferences,
            .systemInfo = systemInfo,
            .diskQueue = workers,
            .factory = factory,
            .ventriqModels = std::make_shared<NoVentriqModels>(),
            .loadVADModel
            = [vad]() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> { co_return vad; },
            .systemSpeechAvailable = [] { return true; },
            .systemSpeechLocales = []() -> Platform::Async::Task<std::vector<std::string>> {
                co_return std::vector<std::string> { "en_US" };
            },
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = "/nonexistent/tavrin-test/data",
        });
        coordinator = MacRecordingCoordinator::create(
            { loop, background, backend, workers, preferences, pasteboard, *autoPaste, keyFeedback, tones }, manager);
        coordinator->setOnStateChange([hookCalls](const State& state) { hookCalls->push_back(state); });
        return 0;
    });
    ASSERT_TRUE(service) << "the pocketsphinx backend was not built";
    ASSERT_TRUE(waitOnLoop(
        loop, [&] { return manager->vad() != nullptr; }, 60s))
        << "the voice model never loaded";

    onLoop(loop, [&] {
        coordinator->startRecording(Platform::Locale::Locale("en_US"), store, editor);
        return 0;
    });
    ASSERT_TRUE(waitOnLoop(
        loop, [&] { return coordinator->audioCaptureService().isRecording(); }, 60s))
        << "capture never started";
    // paplay returns once the daemon has played the whole file; the key is released right then.
    const auto played = pulse->run({ "paplay", "--device=testsink", speech.string() });
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const auto stoppedAt = std::chrono::steady_clock::now();
    onLoop(loop, [&] {
        coordinator->stopRecording(store);
        return 0;
    });
    ASSERT_TRUE(waitOnLoop(
        loop,
        [&] {
            const Kind kind = coordinator->state().kind();
            return kind == Kind::done || kind == Kind::error;
        },
        120s))
        << "the dictation never ended";
    const std::shared_ptr<RecordedResults> recorded = onLoop(loop, [&] { return recordingEngine->recorded; });
    ASSERT_TRUE(recorded) << "the engine was never asked to transcribe";
    // The recogniser's analyser may still be finishing when the dictation is done; its stream ends after.
    ASSERT_TRUE(Tavrin::Testing::pumpUntil(
        [&] {
            std::lock_guard lock(recorded->mutex);
            return recorded->ended || recorded->cancelled;
        },
        [] { std::this_thread::sleep_for(5ms); }, 120s))
        << "the recogniser's result stream never ended";

    TavrinMac::TranscriptionResult last;
    std::ostringstream timeline; // when each result came, relative to the stop
    {
        std::lock_guard lock(recorded->mutex);
        ASSERT_FALSE(recorded->results.empty()) << "the recogniser sent nothing";
        last = recorded->results.back();
        for (std::size_t i = 0; i < recorded->results.size(); ++i) {
            timeline << (recorded->results[i].isFinal ? " final@" : " draft@")
                     << std::chrono::duration<double>(recorded->arrivals[i] - stoppedAt).count() << "s";
        }
        EXPECT_TRUE(recorded->ended) << "the dictation cancelled the recogniser before its final result:"
                                     << timeline.str();
    }
    SCOPED_TRACE("results:" + timeline.str());
    RecordProperty("resultsAfterTheStop", timeline.str());
    ASSERT_TRUE(last.isFinal) << "the recogniser's stream ended on a draft";
    ASSERT_FALSE(last.text.empty());

    const State state = onLoop(loop, [&] { return coordinator->state(); });
    ASSERT_EQ(state, State::done(last.text));
    onLoop(loop, [&] {
        using namespace Platform::Desktop::KeyCode;
        EXPECT_EQ(*hookCalls, (std::vector<State> { State::recording(), State::processing(), State::done(last.text) }));
        EXPECT_EQ(injector.posted,
            (std::vector<FakeKeyInjector::Posted> { { control, KeyDirection::down }, { v, KeyDirection::down },
                { v, KeyDirection::up }, { control, KeyDirection::up } }));
        // The pasteboard's earlier content is put back afterwards; what was pasted is the first text set.
        EXPECT_GE(pasteboard.records.size(), 2u);
        if (pasteboard.records.size() >= 2) {
            EXPECT_EQ(pasteboard.records[1], (FakePasteboard::Record { FakePasteboard::Operation::set, last.text }));
        }
        EXPECT_EQ(coordinator->lastTranscription(), std::optional(last.text));
        const std::vector<TavrinMac::Transcript> saved = store->allNewestFirst();
        EXPECT_EQ(saved.size(), 1u);
        if (!saved.empty()) {
            EXPECT_EQ(saved[0].text(), last.text);
        }
        return 0;
    });
}
