#include <gtest/gtest.h>

#include "Platform/Desktop/Workspace/AtspiAccessibility.h"
#include "Support/Desktop/AccessibilityBusRig.h"
#include "Support/Desktop/XvfbRig.h"

#include <atspi/atspi-constants.h>

using namespace Platform::Desktop;

// A private session bus with the accessibility bus launcher and registry, and Qt applications with
// accessibility on, all on the test's own Xvfb; every process is ended by its pid.
TEST(AtspiAccessibility, reportsTheRoleAndEditabilityOfAnotherApplicationsFocusedControl)
{
    Tavrin::Testing::XvfbRig xvfb;
    ASSERT_TRUE(xvfb.ok()) << "could not start Xvfb";
    Tavrin::Testing::AccessibilityBusRig bus(xvfb.display());
    ASSERT_TRUE(bus.ready()) << "could not start the accessibility bus";

    AtspiAccessibility accessibility;
    struct Case {
        const char* widget;
        FocusedElement expected;
    };
    const Case cases[] = {
        { "line-edit", { "AXTextField", true } },
        { "text-edit", { "AXTextArea", true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        Tavrin::Testing::TestProcess helper({ DESKTOP_QT_HELPER, c.widget }, bus.env());
        std::optional<FocusedElement> seen;
        EXPECT_TRUE(Tavrin::Testing::pumpUntil(
            [&] {
                seen = accessibility.focusedElement(helper.pid());
                return seen == c.expected;
            },
            [] {}, std::chrono::seconds(20)))
            << (seen ? seen->role : "no focused element");
    }
    // Processes that expose nothing.
    EXPECT_EQ(accessibility.focusedElement(bus.registryPid()), std::nullopt);
    EXPECT_EQ(accessibility.focusedElement(0), std::nullopt);
}

TEST(AtspiAccessibility, mapsRolesToTheClassifiedVocabulary)
{
    struct Case {
        int role;
        bool multiLine;
        const char* expected;
    };
    const Case cases[] = {
        { ATSPI_ROLE_ENTRY, false, "AXTextField" },
        { ATSPI_ROLE_PASSWORD_TEXT, false, "AXTextField" },
        { ATSPI_ROLE_TEXT, false, "AXTextField" },
        { ATSPI_ROLE_TEXT, true, "AXTextArea" },
        { ATSPI_ROLE_TERMINAL, true, "AXTextArea" },
        { ATSPI_ROLE_COMBO_BOX, false, "AXComboBox" },
        { ATSPI_ROLE_PUSH_BUTTON, false, "push button" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiAccessibility::roleName(c.role, c.multiLine), c.expected) << c.role;
}
