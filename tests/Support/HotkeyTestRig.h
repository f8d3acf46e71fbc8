// HotkeyTestRig.h - a GlobalHotkeyService over fakes on a ManualLoop whose wall clock reads
// exactly 1000 s after the reference date, so machine times are round numbers.
#pragma once

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakeInputObserver.h"
#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"

#include <memory>
#include <vector>

namespace Tavrin::Testing {

using namespace Platform::Desktop;
using Intent = TavrinMac::GlobalHotkeyService::Intent;

using Seconds = TavrinMac::HotkeyStateMachine::Seconds;

inline constexpr Seconds startTime { 1000 };

struct HotkeyRig {
    Platform::Async::ManualLoop loop;
    Platform::Foundation::MemoryPreferences preferences;
    FakeInputObserver observer;
    FakeHotKeys hotKeys;
    FakeWorkspace workspace;
    FakeSleepWatcher sleepWatcher;
    TavrinMac::WorkspaceNotificationCenter notifications { workspace, &sleepWatcher };
    bool granted = true;
    std::vector<Intent> intents;
    std::shared_ptr<TavrinMac::GlobalHotkeyService> service;
    Platform::Async::Duration origin = loop.now();

    HotkeyRig() { loop.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 1000))); }

    // A cancelled deadline task still needs one turn of the loop to end.
    ~HotkeyRig()
    {
        service.reset();
        loop.runUntilIdle();
    }

    TavrinMac::GlobalHotkeyService& make()
    {
        service = TavrinMac::GlobalHotkeyService::create(TavrinMac::GlobalHotkeyService::Environment {
            loop, preferences, &observer, hotKeys, workspace, notifications, [this] { return granted; } });
        service->setOnIntent([this](const Intent& intent) { intents.push_back(intent); });
        return *service;
    }
    TavrinMac::GlobalHotkeyService& started()
    {
        make();
        service->start();
        return *service;
    }

    void pressModifier(VirtualKey key = KeyCode::rightCommand)
    {
        observer.emit(
            { InputEvent::Type::flagsChanged, key, Keyboard::modifierFlag(key) | Keyboard::deviceFlagBit(key) });
    }
    void releaseModifier(VirtualKey key = KeyCode::rightCommand)
    {
        observer.emit({ InputEvent::Type::flagsChanged, key, 0 });
    }
    void typeKey(VirtualKey key = KeyCode::c)
    {
        observer.emit({ InputEvent::Type::keyDown, key, ModifierFlag::command | ModifierFlag::rightCommandDevice });
        observer.emit({ InputEvent::Type::keyUp, key, ModifierFlag::command | ModifierFlag::rightCommandDevice });
    }
    // Virtual seconds since the rig was made.
    double elapsed() const { return Platform::Async::toSeconds(loop.now() - origin); }
    void advanceTo(double seconds) { loop.advance(seconds - elapsed()); }
};

} // namespace Tavrin::Testing
