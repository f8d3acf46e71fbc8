// QtSessionRig.h - the real dictation session and floating bar on Qt's event loop: the coordinator over
// the scripted capture backend and a streaming engine the test scripts, the bar's controller with real
// panels and content, a save dialog, and the application's state fan-out (recording shows the bar, done
// and error show it and dismiss it after 3 or 6 seconds, idle hides it).
//
// Build it after the QApplication. Off-main work runs on real threads (a thread loop and worker pools),
// so the test runs the Qt loop with pumpUntil() until what it waits for has happened.
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/AsyncQt/QtMainLoop.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Audio/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/FakeAccessibility.h"
#include "Platform/Desktop/FakeKeyInjector.h"
#include "Platform/Desktop/FakePasteboard.h"
#include "Platform/Desktop/FakeWorkspace.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/SystemInfo.h"
#include "Support/LoopPump.h"
#include "Support/TemporaryFolder.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Desktop/FakeProcessLauncher.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "TavrinMac/Feedback/FakeTonePlayer.h"
#include "TavrinMac/Feedback/KeyFeedback.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"
#include "TavrinMac/Shell/TavrinMacApp.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/ShellFakes/FakeAccessibilitySettings.h"
#include "TavrinMac/ShellFakes/FakeAppearance.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/FloatingBarContent.h"
#include "TavrinMac/ShellQt/QtFloatingBarPanel.h"
#include "TavrinMac/ShellQt/QtSavePanel.h"
#include "TavrinMac/ShellQt/QtScreenInfo.h"

#include <QCoreApplication>

#include <stdexcept>

namespace ShellQtTest {

// A streaming engine that reads its input and says what the test sends; nothing unless told.
class QtScriptedEngine final : public TavrinMac::SpeechEngine, public std::enable_shared_from_this<QtScriptedEngine> {
public:
    explicit QtScriptedEngine(Platform::Async::MainLoop& loop)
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
        results = channel.sender;
        Platform::Async::startTask(m_loop, consume(std::move(stream), channel.sender));
        return std::move(channel.receiver);
    }

    // The sender of the newest result stream.
    Platform::Async::ChannelSender<TavrinMac::TranscriptionResult> results;

private:
    static Platform::Async::Task<void> consume(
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

class QtSlotEngineFactory final : public TavrinMac::EngineFactory {
public:
    std::shared_ptr<TavrinMac::SpeechEngine> engine;
    std::shared_ptr<TavrinMac::SpeechEngine> makeAppleSpeechAnalyzerEngine() override { return engine; }
    std::shared_ptr<TavrinMac::VentriqEngine> makeVentriqEngine() override { return nullptr; }
    std::shared_ptr<TavrinMac::ParakeetTDTEngine> makeParakeetTDTEngine() override { return nullptr; }
};

class QtNoVentriqModels final : public TavrinMac::VentriqModelStore {
public:
    Platform::Async::Task<std::filesystem::path> download(std::string, std::function<void(double)>) override
    {
        throw std::runtime_error("no downloads in tests");
        co_return std::filesystem::path();
    }
    std::optional<std::filesystem::path> localFolder(const std::string&) const override { return std::nullopt; }
    void deleteModel(const std::string&) override { }
};

// The coordinator's and the capture service's relays, shared by every bar content.
struct SessionRelays {
    TavrinMac::ChangeRelay* coordinator = nullptr;
    TavrinMac::ChangeRelay* capture = nullptr;
    ~SessionRelays()
    {
        delete coordinator;
        delete capture;
    }
};

struct QtSessionRig {
    using State = TavrinMac::MacRecordingCoordinator::State;
    const Platform::Desktop::RunningApplication editor { 4242, "Gedit", "gedit", 0x400001 };

    Platform::Async::QtMainLoop loop;
    Platform::Async::ThreadLoop background;
    Platform::Async::WorkerPool conversion { 1, "test.convert" };
    Platform::Async::WorkerPool disk { 1, "test.disk" };
    Platform::Audio::FakeAudioCaptureBackend backend;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Foundation::ScriptedSystemInfo systemInfo;
    Platform::Desktop::FakeWorkspace workspace;
    TavrinMac::WorkspaceNotificationCenter notifications { workspace, nullptr };
    Platform::Desktop::FakeAccessibility accessibility;
    Platform::Desktop::FakeKeyInjector injector;
    Platform::Desktop::FakePasteboard pasteboard;
    TavrinMac::Testing::FakeProcessLauncher launcher;
    TavrinMac::InputAccessSettings settings { launcher, "GNOME", "/usr/share/doc/tavrin/input-access.md" };
    std::shared_ptr<TavrinMac::AutoPasteService> autoPasteOwner = TavrinMac::AutoPasteService::create({ loop, workspace,
        notifications, accessibility, &injector, pasteboard, settings, [] { return true; }, [] { return false; } });
    TavrinMac::AutoPasteService& autoPaste = *autoPasteOwner;
    TavrinMac::KeyFeedback keyFeedback { { std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources/sounds", {} } };
    TavrinMac::FakeTonePlayer tones;
    Tavrin::Testing::TemporaryFolder folder;
    std::shared_ptr<TavrinMac::TranscriptStore> store
        = std::make_shared<TavrinMac::TranscriptStore>(folder.path() / "default.store");
    std::shared_ptr<QtScriptedEngine> engine = std::make_shared<QtScriptedEngine>(loop);
    std::shared_ptr<QtSlotEngineFactory> factory = std::make_shared<QtSlotEngineFactory>();
    std::shared_ptr<TavrinMac::EngineManager> manager;
    std::shared_ptr<TavrinMac::MacRecordingCoordinator> coordinator;

    // The bar.
    TavrinMac::QtScreenInfo screens;
    TavrinMac::FakeAppearance appearance;
    TavrinMac::FakeAccessibilitySettings accessibilitySettings;
    TavrinMac::DesignEnvironment design { appearance, accessibilitySettings, nullptr };
    TavrinMac::WindowOpener opener;
    TavrinMac::QtSavePanel savePanel;
    SessionRelays relays;
    std::shared_ptr<TavrinMac::FloatingBarWindow> bar;
    std::vector<State> states;

    QtSessionRig()
    {
        backend.setDevices(
            { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false } });
        systemInfo.memoryBytes = 16'000'000'000;
        workspace.frontmost = editor;
        factory->engine = engine;
        manager = TavrinMac::EngineManager::create({
            .loop = loop,
            .preferences = preferences,
            .systemInfo = systemInfo,
            .diskQueue = disk,
            .factory = factory,
            .ventriqModels = std::make_shared<QtNoVentriqModels>(),
            .loadVADModel = []() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> {
                throw std::runtime_error("no voice-activity model in this rig");
                co_return nullptr;
            },
            .systemSpeechAvailable = [] { return true; },
            .systemSpeechLocales = []() -> Platform::Async::Task<std::vector<std::string>> {
                co_return std::vector<std::string> { "en_US" };
            },
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = "/nonexistent/tavrin-test/data",
        });
        coordinator = TavrinMac::MacRecordingCoordinator::create(
            { loop, background, backend, conversion, preferences, pasteboard, autoPaste, keyFeedback, tones }, manager);
        relays.coordinator = TavrinMac::ChangeRelay::follow(*coordinator);
        relays.capture = TavrinMac::ChangeRelay::follow(coordinator->audioCaptureService());
        bar = TavrinMac::FloatingBarWindow::create({ loop, screens, accessibilitySettings,
            TavrinMac::QtFloatingBarPanel::factory(
                [this](TavrinMac::FloatingBarWindow::PanelContent content) -> QWidget* {
                    return new TavrinMac::FloatingBarContent(
                        { content.coordinator, preferences, opener, [] {}, savePanel, disk },
                        { loop, design, *relays.coordinator, *relays.capture }, std::move(content.onExpansionChange));
                },
                design) });
        coordinator->setOnStateChange([this](const State& state) {
            states.push_back(state);
            fanOut(state);
        });
        pump();
    }

    ~QtSessionRig()
    {
        coordinator->setOnStateChange(nullptr);
        coordinator->setOnChange(nullptr);
        coordinator->audioCaptureService().setOnChange(nullptr);
        coordinator->cancelRecording();
        pumpUntil([&] { return Platform::Audio::runningAudioOperations() == 0; });
        bar.reset();
        pump();
        coordinator.reset();
        manager.reset();
    }

    // As the application's state fan-out drives the bar.
    void fanOut(const State& state)
    {
        using Kind = State::Kind;
        switch (state.kind()) {
        case Kind::recording:
            bar->show(coordinator);
            break;
        case Kind::done:
            bar->show(coordinator);
            bar->scheduleDismiss(TavrinMac::TavrinMacApp::doneDismissSeconds);
            break;
        case Kind::error:
            bar->show(coordinator);
            bar->scheduleDismiss(TavrinMac::TavrinMacApp::errorDismissSeconds);
            break;
        case Kind::idle:
            bar->hide();
            break;
        case Kind::processing:
            break;
        }
    }

    void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return Tavrin::Testing::pumpUntil(
            done, [this] { pump(); }, limit);
    }
    // Runs the loop for `span` of real time (what a user would see after that long).
    void pumpFor(std::chrono::milliseconds span)
    {
        Tavrin::Testing::pumpUntil([] { return false; }, [this] { pump(); }, span);
    }

    // Starts a dictation as the hotkey does and waits until capture runs.
    bool startDictation()
    {
        coordinator->startRecording(Platform::Locale::Locale("en_US"), store, editor);
        return pumpUntil([&] { return coordinator->audioCaptureService().isRecording(); });
    }
    void deliver(const std::vector<Platform::Audio::SharedAudioPCMBuffer>& buffers)
    {
        for (const auto& buffer : buffers)
            backend.stream(backend.streamCount() - 1).deliver(buffer);
        backend.drain();
        pump();
    }

    // The bar's window and content while shown.
    QWidget* barWindow() const
    {
        auto* panel = dynamic_cast<TavrinMac::QtFloatingBarPanel*>(bar->panel().get());
        return panel ? panel->window() : nullptr;
    }
    TavrinMac::FloatingBarContent* barContent() const
    {
        QWidget* window = barWindow();
        return window ? window->findChild<TavrinMac::FloatingBarContent*>() : nullptr;
    }
};

} // namespace ShellQtTest
