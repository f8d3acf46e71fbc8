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

using Intent = TavrinMac::GlobalHotkeyService::Intent;

using Seconds = TavrinMac::HotkeyStateMachine::Seconds;

inline constexpr Seconds startTime { 1000 };

struct HotkeyRig {
    Platform::Async::ManualLoop loop;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Desktop::FakeInputObserver observer;
    Platform::Desktop::FakeHotKeys hotKeys;
    Platform::Desktop::FakeWorkspace workspace;
    Platform::Desktop::FakeSleepWatcher sleepWatcher;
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

    void pressModifier(Platform::Desktop::VirtualKey key = Platform::Desktop::KeyCode::rightCommand)
    {
        observer.emit({ Platform::Desktop::InputEvent::Type::flagsChanged, key,
            Platform::Desktop::Keyboard::modifierFlag(key) | Platform::Desktop::Keyboard::deviceFlagBit(key) });
    }
    void releaseModifier(Platform::Desktop::VirtualKey key = Platform::Desktop::KeyCode::rightCommand)
    {
        observer.emit({ Platform::Desktop::InputEvent::Type::flagsChanged, key, 0 });
    }
    void typeKey(Platform::Desktop::VirtualKey key = Platform::Desktop::KeyCode::c)
    {
        observer.emit({ Platform::Desktop::InputEvent::Type::keyDown, key,
            Platform::Desktop::ModifierFlag::command | Platform::Desktop::ModifierFlag::rightCommandDevice });
        observer.emit({ Platform::Desktop::InputEvent::Type::keyUp, key,
            Platform::Desktop::ModifierFlag::command | Platform::Desktop::ModifierFlag::rightCommandDevice });
    }
    // Virtual seconds since the rig was made.
    double elapsed() const { return Platform::Async::toSeconds(loop.now() - origin); }
    void advanceTo(double seconds) { loop.advance(seconds - elapsed()); }
};

} // namespace Tavrin::Testing
