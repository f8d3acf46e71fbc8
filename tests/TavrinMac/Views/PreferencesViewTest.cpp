/*
 * Drives the preferences pane against in-memory settings, a fake audio source, a login item and a
 * clock that moves only when told to. A rig owns these parts and builds the pane over them.
 * Building again over the same parts stands for reopening the pane, which separates what was
 * stored from what the pane merely held. Results are read both from the pane and from the part
 * behind it.
 */
#include "TavrinMac/Views/PreferencesView.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/Session/AutostartLoginItem.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/TestMicrophone.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace TavrinMac;
using Platform::Audio::AudioInputDevice;
using Platform::Desktop::FakeLoginItem;
using Platform::Desktop::LoginItem;

namespace {

constexpr std::string_view deviceKey = "selectedAudioInputUID";

struct PreferencesRig {
    Platform::Async::ManualLoop loop;
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Audio::FakeAudioCaptureBackend audio;
    FakeLoginItem loginItem;
    // Read when make runs, so a test that wants another login item must point this at it first.
    LoginItem* login = &loginItem;
    bool granted = false;
    int grantChecks = 0;
    std::shared_ptr<PreferencesView> pane;

    // Settings carry over from one call to the next, while state kept in the pane does not. The
    // rig lets go of the previous pane here, so a reference from an earlier call should not be
    // used afterwards.
    PreferencesView& make(std::optional<std::string> version = {}, std::optional<std::string> build = {})
    {
        pane = PreferencesView::create({ loop, preferences, audio, *login,
            [this] {
                ++grantChecks;
                return granted;
            },
            {}, std::move(version), std::move(build) });
        return *pane;
    }
    // The pane goes first and the loop is then drained, so whatever the pane left queued runs
    // while the fakes and the counter still exist.
    ~PreferencesRig()
    {
        pane.reset();
        loop.runUntilIdle();
    }
};

} // namespace

TEST(PreferencesView, switchesDefaultToToneOnParagraphsOnLiveTextOffAndWriteAtOnce)
{
    PreferencesRig rig;
    PreferencesView& pane = rig.make();
    EXPECT_TRUE(pane.keyClickEnabled());
    EXPECT_TRUE(pane.paragraphBreaksEnabled());
    EXPECT_FALSE(pane.pillLivePreviewEnabled());
    // Each switch is set to the opposite of its default, since storing the default would not prove
    // that a write took place.
    pane.setKeyClickEnabled(false);
    pane.setParagraphBreaksEnabled(false);
    pane.setPillLivePreviewEnabled(true);
    EXPECT_EQ(rig.preferences.flag("keyClickEnabled"), false);
    EXPECT_EQ(rig.preferences.flag("paragraphBreaksEnabled"), false);
    EXPECT_EQ(rig.preferences.flag("pillLivePreviewEnabled"), true);

    // No updater on this platform: Startup is the last section before the footer.
    EXPECT_EQ(PreferencesView::sections().back(), PreferencesView::Section::startup);
    EXPECT_EQ(PreferencesView::sections().size(), 7u);
    EXPECT_EQ(pane.footerText(), "tavrin 1.0 (1)");
    EXPECT_EQ(rig.make("0.1.0", "42").footerText(), "tavrin 0.1.0 (42)");
}

TEST(PreferencesView, theMicrophoneMenuStoresAChoiceAndForgetsAnUnpluggedOne)
{
    PreferencesRig rig;
    rig.audio.setDevices(
        { Tavrin::Testing::testMicrophone(1, "usb-mic"), Tavrin::Testing::testMicrophone(2, "webcam") });
    PreferencesView& pane = rig.make();
    pane.appear();
    EXPECT_EQ(pane.selectedDeviceUID(), "default");
    ASSERT_EQ(pane.audioDevices().size(), 2u);
    pane.selectDevice("webcam");
    EXPECT_EQ(rig.preferences.string(deviceKey), "webcam");
    // Choosing the default removes the key instead of storing the word, so a missing key is how no
    // choice is recorded.
    pane.selectDevice("default");
    EXPECT_FALSE(rig.preferences.contains(deviceKey));

    // Unplugged while stored: the pane shows the system default and forgets the stored one.
    rig.preferences.setString(deviceKey, "headset");
    PreferencesView& reopened = rig.make();
    EXPECT_EQ(reopened.selectedDeviceUID(), "default");
    reopened.appear();
    EXPECT_EQ(reopened.selectedDeviceUID(), "default");
    EXPECT_FALSE(rig.preferences.contains(deviceKey));

    // A stored device that is listed is shown as chosen.
    rig.preferences.setString(deviceKey, "usb-mic");
    PreferencesView& third = rig.make();
    third.appear();
    EXPECT_EQ(third.selectedDeviceUID(), "usb-mic");
    EXPECT_EQ(rig.preferences.string(deviceKey), "usb-mic");
}

// One missing device and no devices at all are different cases: an empty list does not show that
// the microphone is gone, so the key must not be erased as it is for headset above. What is shown
// and what is stored then differ, default against usb-mic.
TEST(PreferencesView, anEmptyDeviceListKeepsTheStoredMicrophone)
{
    PreferencesRig rig;
    rig.audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic") });
    rig.preferences.setString(deviceKey, "usb-mic");
    PreferencesView& pane = rig.make();
    pane.appear();
    EXPECT_EQ(pane.selectedDeviceUID(), "usb-mic");
    // The sound server lists nothing for a moment: the menu shows only the default, the choice stays.
    rig.audio.setDevices({});
    pane.appear();
    EXPECT_TRUE(pane.audioDevices().empty());
    EXPECT_EQ(pane.selectedDeviceUID(), "default");
    EXPECT_EQ(rig.preferences.string(deviceKey), "usb-mic");
}

// When registration fails, the switch says on while the item's status says off. The pane goes back
// to the status, and the single unregister call comes from that turn back. The exact call list
// also shows that turning back does not start another round.
TEST(PreferencesView, aFailedLoginRegistrationTurnsTheSwitchBackAndUnregistersOnce)
{
    PreferencesRig rig;
    rig.loginItem.registerFails = true;
    PreferencesView& pane = rig.make();
    EXPECT_FALSE(pane.launchAtLogin());
    pane.setLaunchAtLogin(true);
    EXPECT_FALSE(pane.launchAtLogin());
    EXPECT_EQ(rig.loginItem.calls,
        (std::vector<FakeLoginItem::Call> { FakeLoginItem::Call::registerItem, FakeLoginItem::Call::unregisterItem }));

    // A failure whose status agrees with the switch changes nothing more.
    rig.loginItem.calls.clear();
    rig.loginItem.registerFails = false;
    pane.setLaunchAtLogin(true);
    EXPECT_TRUE(pane.launchAtLogin());
    rig.loginItem.unregisterFails = true;
    // Set by hand because the unregister call is told to fail. The pane then finds the item off,
    // as the switch asks, so no second register call follows; the list below holds one call from
    // each toggle.
    rig.loginItem.currentStatus = LoginItem::Status::notRegistered;
    pane.setLaunchAtLogin(false);
    EXPECT_FALSE(pane.launchAtLogin());
    EXPECT_EQ(rig.loginItem.calls,
        (std::vector<FakeLoginItem::Call> { FakeLoginItem::Call::registerItem, FakeLoginItem::Call::unregisterItem }));

    // The switch starts from the item's status.
    rig.loginItem.currentStatus = LoginItem::Status::enabled;
    EXPECT_TRUE(rig.make().launchAtLogin());
}

TEST(PreferencesView, theLoginSwitchOverAnUnwritableAutostartFolderReturnsToOff)
{
    Tavrin::Testing::TemporaryFolder folder;
    // A regular file in place of a folder blocks creating anything beneath it even for root, which
    // permission bits would not. The temporary stream closes at the end of this statement, so the
    // file exists before the item is used.
    std::ofstream(folder.path() / "config") << "a file where the folder should be";
    Platform::Desktop::AutostartLoginItem item("/usr/bin/tavrin", folder.path() / "config");
    PreferencesRig rig;
    rig.login = &item;
    PreferencesView& pane = rig.make();
    pane.setLaunchAtLogin(true);
    EXPECT_FALSE(pane.launchAtLogin());

    Platform::Desktop::AutostartLoginItem writable("/usr/bin/tavrin", folder.path() / "home");
    rig.login = &writable;
    PreferencesView& second = rig.make();
    second.setLaunchAtLogin(true);
    EXPECT_TRUE(second.launchAtLogin());
    EXPECT_EQ(writable.status(), LoginItem::Status::enabled);
    second.setLaunchAtLogin(false);
    EXPECT_EQ(writable.status(), LoginItem::Status::notRegistered);
}

TEST(PreferencesView, pollsInputAccessEveryTwoSecondsWhileOnScreen)
{
    PreferencesRig rig;
    PreferencesView& pane = rig.make();
    EXPECT_EQ(rig.grantChecks, 1) << "read once when made";
    pane.appear();
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.grantChecks, 2) << "the first reading is at once";
    EXPECT_FALSE(pane.isAccessibilityGranted());

    rig.granted = true;
    rig.loop.advance(1.9);
    EXPECT_FALSE(pane.isAccessibilityGranted());
    // 1.9 + 0.1 completes the two seconds, so this is the third read: one at build, one on appear,
    // one now.
    rig.loop.advance(0.1);
    EXPECT_TRUE(pane.isAccessibilityGranted());
    EXPECT_EQ(rig.grantChecks, 3);
    rig.granted = false;
    rig.loop.advance(2.0);
    EXPECT_FALSE(pane.isAccessibilityGranted());

    pane.disappear();
    rig.loop.runUntilIdle();
    // Taken after the loop is drained, so a poll that was already due is not mistaken for one made
    // off screen. The ten seconds that follow would hold five reads if polling went on.
    const int checks = rig.grantChecks;
    rig.granted = true;
    rig.loop.advance(10.0);
    EXPECT_EQ(rig.grantChecks, checks);
    EXPECT_FALSE(pane.isAccessibilityGranted());

    // Coming back starts a new poll that reads at once.
    pane.appear();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(pane.isAccessibilityGranted());
}
