// AccessibilityBusRig.h - a private session bus with the accessibility bus launcher and registry,
// so that Qt applications started with env() expose their widgets to AT-SPI. Every daemon is
// ended by its pid. Points this process's libatspi at the private bus (it reads the variables at
// its first use, so build the rig before anything touches AT-SPI).
#pragma once

#include "Support/Desktop/DBusRig.h"
#include "Support/TestProcess.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace Tavrin::Testing {

class AccessibilityBusRig {
public:
    explicit AccessibilityBusRig(const std::string& display)
    {
        if (m_session.address().empty())
            return;
        char runtime[] = "/tmp/tavrin-a11y-XXXXXX";
        if (!::mkdtemp(runtime))
            return;
        m_runtimeDir = runtime;
        m_env = { { "DBUS_SESSION_BUS_ADDRESS", m_session.address() }, { "XDG_RUNTIME_DIR", m_runtimeDir },
            { "DISPLAY", display }, { "QT_QPA_PLATFORM", "xcb" }, { "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1" } };
        m_launcher = TestProcess({ "/usr/libexec/at-spi-bus-launcher" }, m_env);
        if (!pumpUntil([&] { return nameHasOwner(m_session.address(), "org.a11y.Bus"); }, [] {}))
            return;
        const std::string bus = accessibilityBusAddress(m_session.address());
        if (bus.empty())
            return;
        m_env["AT_SPI_BUS_ADDRESS"] = bus;
        m_registry = TestProcess({ "/usr/libexec/at-spi2-registryd" }, m_env);
        // Applications find the bus through the launcher, as on a desktop.
        m_env["AT_SPI_BUS_ADDRESS"] = "";
        if (!pumpUntil([&] { return nameHasOwner(bus, "org.a11y.atspi.Registry"); }, [] {}))
            return;
        ::setenv("AT_SPI_BUS_ADDRESS", bus.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_session.address().c_str(), 1);
        m_ready = true;
    }
    ~AccessibilityBusRig()
    {
        m_registry.stop();
        m_launcher.stop();
        if (!m_runtimeDir.empty())
            std::filesystem::remove_all(m_runtimeDir);
    }

    bool ready() const { return m_ready; }
    // The registry daemon, a process that exposes no widgets.
    pid_t registryPid() const { return m_registry.pid(); }
    // The environment for applications that should be accessible.
    const std::map<std::string, std::string>& env() const { return m_env; }

private:
    static DBusConnection* open(const std::string& address)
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
    static void close(DBusConnection* connection)
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    static bool nameHasOwner(const std::string& address, const char* name)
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
    static std::string accessibilityBusAddress(const std::string& sessionAddress)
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

    DBusRig m_session;
    std::string m_runtimeDir;
    std::map<std::string, std::string> m_env;
    TestProcess m_launcher;
    TestProcess m_registry;
    bool m_ready = false;
};

} // namespace Tavrin::Testing
