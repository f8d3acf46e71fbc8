/*
 * Checks that the hotkey step restarts its service when the trust it holds is outdated, and that
 * its keycaps follow the current binding.
 */
#include "TavrinMac/Onboarding/OnboardingHotkeyStep.h"

#include "Platform/Desktop/Keys/KeyCodes.h"

#include <gtest/gtest.h>

using namespace TavrinMac;

TEST(OnboardingHotkeyStep, RestartsTheServiceOnAppearingOnlyWhenItsTrustIsOutdated)
{
    struct Case {
        bool granted;
        bool serviceTrusted;
        int restarts;
    };
    // A restart is due when the two values differ, in either direction: granted but not yet known
    // to the service, or withdrawn while the service still counts on it.
    for (const Case& c : { Case { true, false, 1 }, Case { false, true, 1 }, Case { true, true, 0 } }) {
        int restarts = 0;
        HotkeyBinding binding
            = HotkeyBinding::chord(Platform::Desktop::KeyCode::space, Platform::Desktop::ModifierFlag::option);
        OnboardingHotkeyStep step({ [&] { return binding; }, [&] { return c.granted; },
            [&] { return c.serviceTrusted; }, [&] { ++restarts; } });
        step.appear();
        EXPECT_EQ(restarts, c.restarts);
    }
}

TEST(OnboardingHotkeyStep, ItsCapsFollowTheServicesBinding)
{
    HotkeyBinding binding
        = HotkeyBinding::chord(Platform::Desktop::KeyCode::space, Platform::Desktop::ModifierFlag::option);
    // The binding is captured by reference, so the assignment below reaches the step without a new
    // one being created; caching the caps would break this.
    OnboardingHotkeyStep step({ [&] { return binding; }, [] { return true; }, [] { return true; }, [] {} });
    EXPECT_EQ(step.keycaps(), (std::vector<std::string> { "Alt", "Space" }));
    binding = HotkeyBinding::modifier(Platform::Desktop::KeyCode::rightCommand);
    EXPECT_EQ(step.keycaps(), (std::vector<std::string> { "Right Super" }));
}
