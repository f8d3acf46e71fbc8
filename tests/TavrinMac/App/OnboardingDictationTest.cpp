// OnboardingDictationTest.cpp - the live test over the application's real recording coordinator: the
// rehearsal flag, the record button through recording and processing, the clipboard seam; and the
// onboarding window made by its maker, afresh after it was closed.
#include "AppViewRig.h"

#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "TavrinMac/App/OnboardingDictation.h"
#include "TavrinMac/App/SceneHost.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingLiveTestStepWidget.h"

#include <QPointer>
#include <QPushButton>

// The hotkey rig's input fake has a member named like Qt's signal keyword.
#undef emit
#include "Support/HotkeyTestRig.h"
#define emit

using namespace Tavrin::Testing;

TEST(OnboardingDictation, theLiveTestRecordsThroughTheRealCoordinatorAsARehearsal)
{
    AppViewRig rig;
    rig.engine->keepOpen = true; // the result stream stays open, so the stop waits in processing
    Tavrin::Testing::HotkeyRig hotkeys;
    hotkeys.started();
    Platform::Desktop::FakeLoginItem loginItem;
    OnboardingEnvironment environment {
        .loop = rig.d.loop,
        .preferences = rig.d.preferences,
        .design = *rig.design,
        .loginItem = loginItem,
        .audioBackend = rig.d.backend,
        .engineManager = rig.d.manager,
        .engineChanges = rig.engineChanges.get(),
        .hotkeyService = *hotkeys.service,
        .isInputAccessGranted = [] { return true; },
        .dictation = OnboardingDictation::make(
            { rig.d.loop, rig.d.coordinator, rig.d.store, rig.d.manager, rig.d.pasteboard, nullptr, nullptr }),
        .dictationChanges = rig.coordinatorChanges.get(),
        .locale = Platform::Locale::Locale("en_US"),
    };
    bool passed = false;
    auto live = std::make_unique<OnboardingLiveTestStepWidget>(environment, passed);
    live->show();
    EXPECT_TRUE(rig.d.coordinator->isOnboardingRehearsal()) << "appearing arms the rehearsal";
    EXPECT_EQ(live->recordButton().text(), "No luck with the key? Click to record");

    live->recordButton().click();
    ASSERT_TRUE(rig.d.pumpUntil([&] { return rig.d.coordinator->state() == RecordingState::recording(); }));
    EXPECT_EQ(live->recordButton().text(), "Stop recording");
    EXPECT_EQ(live->recordButton().accessibleName(), "Stop recording");
    EXPECT_TRUE(rig.d.coordinator->isCurrentRecordingRehearsal()) << "not kept in the history";

    live->recordButton().click();
    rig.d.pump();
    ASSERT_EQ(rig.d.coordinator->state(), RecordingState::processing());
    EXPECT_FALSE(live->recordButton().isEnabled());
    EXPECT_EQ(live->statusText(), "Transcribing...");
    EXPECT_FALSE(passed);

    live.reset();
    EXPECT_FALSE(rig.d.coordinator->isOnboardingRehearsal()) << "leaving disarms it";
    rig.d.coordinator->cancelRecording();
    rig.d.pasteboard.setString("from the clipboard");
    EXPECT_EQ(environment.dictation.clipboardText(), std::optional<std::string>("from the clipboard"));
}

TEST(OnboardingDictation, theHotkeyRestartsOnlyWhenInputAccessDiffersFromWhatTheServiceSaw)
{
    AppViewRig rig;
    auto hotkeys = std::make_shared<Tavrin::Testing::HotkeyRig>();
    hotkeys->started();
    std::shared_ptr<GlobalHotkeyService> service(hotkeys, hotkeys->service.get());
    bool granted = true;
    OnboardingLiveTestStep::Environment seams = OnboardingDictation::make({ rig.d.loop, rig.d.coordinator, rig.d.store,
        rig.d.manager, rig.d.pasteboard, service, [&] { return granted; } });
    ASSERT_TRUE(service->isAccessibilityTrusted());
    seams.restartHotkeyIfTrustChanged();
    EXPECT_TRUE(service->isAccessibilityTrusted()) << "nothing changed";
    granted = false;
    hotkeys->granted = false;
    seams.restartHotkeyIfTrustChanged();
    EXPECT_FALSE(service->isAccessibilityTrusted()) << "restarted: the service saw the change";
}

TEST(SceneHost, theOnboardingWindowComesFromItsMakerAndIsMadeAfreshAfterClosing)
{
    AppViewRig rig;
    int made = 0;
    SceneHost host(
        { rig.d.preferences, *rig.design, WindowPlacement { rig.d.loop, rig.screens, [] {} }, nullptr, nullptr },
        [&made] {
            ++made;
            return new QWidget;
        });
    host.openWindow("onboarding");
    QPointer<QWidget> first = host.onboardingWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(first->isVisible());
    host.openWindow("onboarding");
    EXPECT_EQ(made, 1) << "an open window is shown, not made again";
    first->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "closing deletes it";
    host.openWindow("onboarding");
    EXPECT_EQ(made, 2);
}
