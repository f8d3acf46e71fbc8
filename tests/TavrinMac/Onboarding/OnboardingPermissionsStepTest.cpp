#include "TavrinMac/Onboarding/OnboardingPermissionsStep.h"

#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Microphone = OnboardingPermissionsStep::MicrophoneStatus;

namespace {

// The desktop's answers, changed by the test, and a hotkey service that takes the trust on restart.
struct PermissionsRig {
    Platform::Async::ManualLoop loop;
    bool hasInput = false;
    bool granted = false;
    bool serviceTrusted = false;
    int restarts = 0;
    int soundSettings = 0;
    int helpPages = 0;
    int accessSettings = 0;
    std::shared_ptr<OnboardingPermissionsStep> step;

    PermissionsRig& make()
    {
        step = OnboardingPermissionsStep::create(
            { loop, [this] { return hasInput; }, [this] { return granted; }, [this] { return serviceTrusted; },
                [this] {
                    ++restarts;
                    serviceTrusted = granted;
                },
                [this] { ++soundSettings; }, [this] { ++helpPages; }, [this] { ++accessSettings; } });
        return *this;
    }
    ~PermissionsRig()
    {
        step.reset();
        loop.runUntilIdle();
    }
};

} // namespace

TEST(OnboardingPermissionsStep, ReadsBothPermissionsWhenBuilt)
{
    PermissionsRig rig;
    rig.hasInput = true;
    rig.make();
    EXPECT_EQ(rig.step->micStatus(), Microphone::authorized);
    EXPECT_FALSE(rig.step->accessibilityTrusted());
    EXPECT_TRUE(rig.step->showsAccessHints());
}

TEST(OnboardingPermissionsStep, PollsEverySecondAndRestartsTheHotkeyOncePerTrustChange)
{
    PermissionsRig rig;
    rig.make();
    rig.step->appear();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.restarts, 0);

    rig.granted = true;
    rig.hasInput = true;
    rig.loop.advance(OnboardingPermissionsStep::pollInterval);
    EXPECT_TRUE(rig.step->accessibilityTrusted());
    EXPECT_EQ(rig.step->micStatus(), Microphone::authorized);
    EXPECT_FALSE(rig.step->showsAccessHints());
    EXPECT_EQ(rig.restarts, 1);

    rig.loop.advance(OnboardingPermissionsStep::pollInterval * 5);
    EXPECT_EQ(rig.restarts, 1) << "no change, no restart";

    rig.granted = false;
    rig.loop.advance(OnboardingPermissionsStep::pollInterval);
    EXPECT_EQ(rig.restarts, 2);
    EXPECT_TRUE(rig.step->showsAccessHints());
}

TEST(OnboardingPermissionsStep, LeavesTheHotkeyServiceAloneWhenItAlreadyAgrees)
{
    PermissionsRig rig;
    rig.make();
    rig.step->appear();
    rig.loop.runUntilIdle();
    rig.granted = true;
    rig.serviceTrusted = true;
    rig.loop.advance(OnboardingPermissionsStep::pollInterval);
    EXPECT_TRUE(rig.step->accessibilityTrusted());
    EXPECT_EQ(rig.restarts, 0);
}

TEST(OnboardingPermissionsStep, StopsPollingWhenItLeavesAndWhenItIsGone)
{
    PermissionsRig rig;
    rig.make();
    rig.step->appear();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.step->isPolling());
    rig.step->disappear();
    rig.granted = true;
    rig.loop.advance(OnboardingPermissionsStep::pollInterval * 3);
    EXPECT_FALSE(rig.step->accessibilityTrusted());

    rig.step->appear();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(rig.step->accessibilityTrusted()) << "a fresh poll's first pass runs at once";
    rig.step.reset();
    rig.granted = false;
    rig.loop.advance(OnboardingPermissionsStep::pollInterval * 3);
    EXPECT_EQ(rig.restarts, 1);
}

TEST(OnboardingPermissionsStep, ItsButtonsOpenTheDesktopsPages)
{
    PermissionsRig rig;
    rig.make();
    rig.step->openMicrophoneSettings();
    rig.step->requestAccessibility();
    rig.step->openAccessibilitySettings();
    EXPECT_EQ(rig.soundSettings, 1);
    EXPECT_EQ(rig.helpPages, 1);
    EXPECT_EQ(rig.accessSettings, 1);
}
