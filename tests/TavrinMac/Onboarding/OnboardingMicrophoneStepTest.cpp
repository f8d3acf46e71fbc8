#include "TavrinMac/Onboarding/OnboardingMicrophoneStep.h"

#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/TestMicrophone.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Platform::Audio::AudioInputDevice;

namespace {

constexpr std::string_view deviceKey = "selectedAudioInputUID";

struct MicrophoneRig {
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Audio::FakeAudioCaptureBackend audio;
};

} // namespace

TEST(OnboardingMicrophoneStep, StartsOnTheStoredChoiceOrTheSystemDefault)
{
    MicrophoneRig rig;
    EXPECT_EQ(OnboardingMicrophoneStep(rig.preferences, rig.audio).selectedUID(), "default");
    rig.preferences.setString(deviceKey, "usb-1");
    OnboardingMicrophoneStep step(rig.preferences, rig.audio);
    EXPECT_EQ(step.selectedUID(), "usb-1");
    EXPECT_TRUE(step.devices().empty());
}

TEST(OnboardingMicrophoneStep, ForgetsAStoredMicrophoneTheListLacks)
{
    MicrophoneRig rig;
    rig.preferences.setString(deviceKey, "unplugged");
    rig.audio.setDevices(
        { Tavrin::Testing::testMicrophone(1, "builtin"), Tavrin::Testing::testMicrophone(2, "usb-1") });
    OnboardingMicrophoneStep step(rig.preferences, rig.audio);
    step.refreshDevices();
    EXPECT_EQ(step.devices().size(), 2u);
    EXPECT_EQ(step.selectedUID(), "default");
    EXPECT_FALSE(rig.preferences.contains(deviceKey));
}

TEST(OnboardingMicrophoneStep, KeepsTheStoredMicrophoneWhenItIsListedOrNothingIsListed)
{
    for (bool listed : { true, false }) {
        MicrophoneRig rig;
        rig.preferences.setString(deviceKey, "usb-1");
        if (listed)
            rig.audio.setDevices(
                { Tavrin::Testing::testMicrophone(1, "builtin"), Tavrin::Testing::testMicrophone(2, "usb-1") });
        else
            rig.audio.setDevices({});
        OnboardingMicrophoneStep step(rig.preferences, rig.audio);
        step.refreshDevices();
        EXPECT_EQ(step.selectedUID(), "usb-1") << listed;
        EXPECT_EQ(rig.preferences.string(deviceKey), "usb-1") << listed;
    }
}

TEST(OnboardingMicrophoneStep, StoresAChoiceAtOnceAndTheSystemDefaultAsNoKey)
{
    MicrophoneRig rig;
    rig.audio.setDevices(
        { Tavrin::Testing::testMicrophone(1, "builtin"), Tavrin::Testing::testMicrophone(2, "usb-1") });
    OnboardingMicrophoneStep step(rig.preferences, rig.audio);
    step.refreshDevices();
    step.selectDevice("usb-1");
    EXPECT_EQ(step.selectedUID(), "usb-1");
    EXPECT_EQ(rig.preferences.string(deviceKey), "usb-1");
    step.selectDevice("default");
    EXPECT_EQ(step.selectedUID(), "default");
    EXPECT_FALSE(rig.preferences.contains(deviceKey));
}
