// SoundSettingsTest.cpp - the sound settings by desktop, the volume control behind them, and the
// input-access help page opened alone.
#include "TavrinMac/Desktop/SoundSettings.h"

#include "Platform/Desktop/Fakes/FakeProcessLauncher.h"
#include "TavrinMac/Desktop/InputAccessSettings.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Platform::Desktop::FakeProcessLauncher;

TEST(SoundSettings, opensTheDesktopsSoundPanelElseTheVolumeControl)
{
    using Command = std::vector<std::string>;
    struct Case {
        const char* desktop;
        std::set<std::string> missing;
        std::vector<Command> attempts;
        bool opened;
    };
    const Command pavucontrol { "pavucontrol", "--tab=4" };
    const Case cases[] = {
        { "ubuntu:GNOME", {}, { { "gnome-control-center", "sound" } }, true },
        { "KDE", {}, { { "systemsettings", "kcm_pulseaudio" } }, true },
        { "XFCE", {}, { pavucontrol }, true },
        { "", {}, { pavucontrol }, true },
        { "GNOME", { "gnome-control-center" }, { { "gnome-control-center", "sound" }, pavucontrol }, true },
        { "KDE", { "systemsettings", "pavucontrol" }, { { "systemsettings", "kcm_pulseaudio" }, pavucontrol }, false },
    };
    for (const Case& c : cases) {
        FakeProcessLauncher launcher;
        launcher.missing = c.missing;
        SoundSettings settings(launcher, c.desktop);
        EXPECT_EQ(settings.open(), c.opened) << c.desktop;
        EXPECT_EQ(launcher.attempts, c.attempts) << c.desktop;
    }
}

TEST(SoundSettings, theInputAccessHelpPageOpensAloneAndNotWithoutAPage)
{
    FakeProcessLauncher launcher;
    EXPECT_TRUE(InputAccessSettings(launcher, "GNOME", "/help/input-access.md").openHelpPage());
    EXPECT_FALSE(InputAccessSettings(launcher, "GNOME", "").openHelpPage());
    launcher.missing.insert("xdg-open");
    EXPECT_FALSE(InputAccessSettings(launcher, "GNOME", "/help/input-access.md").openHelpPage());
    const std::vector<std::vector<std::string>> expected
        = { { "xdg-open", "/help/input-access.md" }, { "xdg-open", "/help/input-access.md" } };
    EXPECT_EQ(launcher.attempts, expected);
}
