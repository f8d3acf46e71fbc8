#include <gtest/gtest.h>

#include "Platform/Desktop/AtspiAccessibility.h"
#include "Platform/Desktop/DBusRig.h"
#include "Platform/Desktop/XvfbRig.h"

#include <dbus/dbus.h>

#include <atspi/atspi-constants.h>

#include <cstdlib>
#include <filesystem>

using namespace Platform::Desktop;

namespace {

DBusConnection* open(const std::string& address)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection && !dbus_bus_register(connection, &error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    dbus_error_free(&error);
    return connection;
}

void close(DBusConnection* connection)
{
    if (connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
}

bool nameHasOwner(const std::string& address, const char* name)
{
    DBusConnection* connection = open(address);
    if (!connection)
        return false;
    DBusError error;
    dbus_error_init(&error);
    const bool owned = dbus_bus_name_has_owner(connection, name, &error);
    dbus_error_free(&error);
    close(connection);
    return owned;
}

// Asks the launcher on the session bus where the accessibility bus is.
std::string accessibilityBusAddress(const std::string& sessionAddress)
{
    DBusConnection* connection = open(sessionAddress);
    if (!connection)
        return {};
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &error);
    dbus_message_unref(call);
    std::string address;
    const char* value = nullptr;
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID))
        address = value;
    if (reply)
        dbus_message_unref(reply);
    dbus_error_free(&error);
    close(connection);
    return address;
}

} // namespace

// A private session bus with the accessibility bus launcher and registry, and Qt applications with
// accessibility on, all on the test's own Xvfb; every process is ended by its pid.
TEST(AtspiAccessibility, reportsTheRoleAndEditabilityOfAnotherApplicationsFocusedControl)
{
    TestSupport::XvfbRig xvfb;
    ASSERT_TRUE(xvfb.ok()) << "could not start Xvfb";
    TestSupport::DBusRig session;
    ASSERT_FALSE(session.address().empty()) << "could not start a private session bus";
    char runtime[] = "/tmp/tavrin-a11y-XXXXXX";
    ASSERT_TRUE(::mkdtemp(runtime));
    const std::string runtimeDir = runtime;
    std::map<std::string, std::string> env = {
        { "DBUS_SESSION_BUS_ADDRESS", session.address() }, { "XDG_RUNTIME_DIR", runtimeDir },
        { "DISPLAY", xvfb.display() }, { "QT_QPA_PLATFORM", "xcb" }, { "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1" },
    };
    TestSupport::TestProcess launcher({ "/usr/libexec/at-spi-bus-launcher" }, env);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return nameHasOwner(session.address(), "org.a11y.Bus"); }, [] {}))
        << "the accessibility bus launcher did not start";
    const std::string a11yBus = accessibilityBusAddress(session.address());
    ASSERT_FALSE(a11yBus.empty());
    // Started here rather than activated by the bus, so that it is ended by its pid.
    env["AT_SPI_BUS_ADDRESS"] = a11yBus;
    TestSupport::TestProcess registry({ "/usr/libexec/at-spi2-registryd" }, env);
    // Qt applications find the bus through the launcher, as in a desktop session (an empty value
    // hides the address this process sets below).
    env["AT_SPI_BUS_ADDRESS"] = "";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return nameHasOwner(a11yBus, "org.a11y.atspi.Registry"); }, [] {}))
        << "the accessibility registry did not start";
    // libatspi reads these once, at its first use in this process.
    ::setenv("AT_SPI_BUS_ADDRESS", a11yBus.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);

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
        TestSupport::TestProcess helper({ DESKTOP_QT_HELPER, c.widget }, env);
        std::optional<FocusedElement> seen;
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            seen = accessibility.focusedElement(helper.pid());
            return seen == c.expected;
        }, [] {}, std::chrono::seconds(20)))
            << (seen ? seen->role : "no focused element");
    }
    // Processes that expose nothing.
    EXPECT_EQ(accessibility.focusedElement(registry.pid()), std::nullopt);
    EXPECT_EQ(accessibility.focusedElement(0), std::nullopt);

    launcher.stop();
    std::filesystem::remove_all(runtimeDir);
}

TEST(AtspiAccessibility, mapsRolesToTheClassifiedVocabulary)
{
    struct Case {
        int role;
        bool multiLine;
        const char* expected;
    };
    const Case cases[] = {
        { ATSPI_ROLE_ENTRY, false, "AXTextField" },      { ATSPI_ROLE_PASSWORD_TEXT, false, "AXTextField" },
        { ATSPI_ROLE_TEXT, false, "AXTextField" },       { ATSPI_ROLE_TEXT, true, "AXTextArea" },
        { ATSPI_ROLE_TERMINAL, true, "AXTextArea" },    { ATSPI_ROLE_COMBO_BOX, false, "AXComboBox" },
        { ATSPI_ROLE_PUSH_BUTTON, false, "push button" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtspiAccessibility::roleName(c.role, c.multiLine), c.expected) << c.role;
}
