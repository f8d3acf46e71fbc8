// QtSessionRig.h - the real dictation session and floating bar on Qt's event loop: the dictation rig's
// coordinator over the scripted capture backend and a streaming engine the test scripts, the bar's controller with real
// panels and content, a save dialog, and the application's state fan-out (recording shows the bar, done
// and error show it and dismiss it after 3 or 6 seconds, idle hides it).
//
// Build it after the QApplication. Off-main work runs on real threads (a thread loop and worker pools),
// so the test runs the Qt loop with pumpUntil() until what it waits for has happened.
#pragma once

#include "Platform/Async/ThreadLoop.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/AsyncQt/QtMainLoop.h"
#include "Platform/Audio/AudioOperation.h"
#include "Support/LoopPump.h"
#include "Support/DictationTestRig.h"
#include "TavrinMac/Shell/FloatingBarWindow.h"
#include "TavrinMac/Shell/TavrinMacApp.h"
#include "TavrinMac/Shell/WindowOpener.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/FloatingBarContent.h"
#include "TavrinMac/ShellQt/QtFloatingBarPanel.h"
#include "TavrinMac/ShellQt/QtSavePanel.h"
#include "TavrinMac/ShellQt/QtScreenInfo.h"

#include <QCoreApplication>

#include <stdexcept>

namespace Tavrin::Testing {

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

// The dictation rig's session on the Qt loop, with real threads for the background and the queues.
struct QtSessionRig : Tavrin::Testing::SessionSurroundings<Platform::Async::QtMainLoop> {
    using State = TavrinMac::MacRecordingCoordinator::State;

    Platform::Async::ThreadLoop background;
    Platform::Async::WorkerPool conversion { 1, "test.convert" };
    Platform::Async::WorkerPool disk { 1, "test.disk" };
    // Reads its input and says what the test sends; nothing unless told.
    std::shared_ptr<Tavrin::Testing::ScriptedStreamingEngine> engine
        = std::make_shared<Tavrin::Testing::ScriptedStreamingEngine>(loop);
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
        factory->engine = engine;
        manager = makeManager(
            disk,
            []() -> Platform::Async::Task<std::shared_ptr<SpeechVAD::SileroVADModel>> {
                throw std::runtime_error("no voice-activity model in this rig");
                co_return nullptr;
            },
            [] { return true; });
        coordinator = makeCoordinator(background, conversion, manager);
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

} // namespace Tavrin::Testing
