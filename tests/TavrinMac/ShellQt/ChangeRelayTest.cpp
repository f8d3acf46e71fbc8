// ChangeRelayTest.cpp - a relay re-emits its core object's changes as a signal, for every connected widget.
#include "TavrinMac/ShellQt/ChangeRelay.h"

#include "Platform/AsyncQt/QtMainLoop.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace TavrinMac;

// Checks that a ChangeRelay turns its object's changes into a Qt signal for each connected
// listener, and that deleting the relay ends the subscription while the object lives on. Two kinds
// of object are followed, an icon model and the accessibility settings.
TEST(ChangeRelay, reEmitsEveryChangeToEachListenerAndStopsWhenGone)
{
    int argc = 1;
    char name[] = "relay-test";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    Platform::Async::QtMainLoop loop;
    std::shared_ptr<MenuBarIconModel> icon = MenuBarIconModel::create(loop);
    auto* relay = ChangeRelay::follow(*icon);
    int first = 0;
    int second = 0;
    QObject::connect(relay, &ChangeRelay::changed, [&](int) { ++first; });
    QObject::connect(relay, &ChangeRelay::changed, [&](int) { ++second; });
    icon->update(RecordingState::recording(), std::nullopt);
    // The same value a second time is no change, so both counters stay at 1.
    icon->update(RecordingState::recording(), std::nullopt);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    FakeAccessibilitySettings accessibility;
    std::unique_ptr<ChangeRelay> settingsRelay(ChangeRelay::follow(accessibility));
    int settingsChanges = 0;
    QObject::connect(settingsRelay.get(), &ChangeRelay::changed, [&](int) { ++settingsChanges; });
    accessibility.setReduceMotion(true);
    EXPECT_EQ(settingsChanges, 1);
    settingsRelay.reset();
    accessibility.setReduceMotion(false); // the relay is gone: nothing is emitted into freed memory
    // The relay goes before the model, so the update below changes the icon with nobody subscribed
    // and first keeps its value.
    delete relay;
    icon->update(RecordingState::idle(), std::nullopt);
    EXPECT_EQ(first, 1);
}
