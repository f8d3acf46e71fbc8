#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Session/LogindSleepWatcher.h"
#include "Support/Desktop/DBusRig.h"

#include <dbus/dbus.h>

#include <string>
#include <vector>

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;

namespace {

// A client of the private bus, optionally owning logind's name, that emits PrepareForSleep.
class Emitter {
public:
    Emitter(const std::string& address, bool ownLogindName)
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        if (!m_connection || !dbus_bus_register(m_connection, &error)) {
            dbus_error_free(&error);
            return;
        }
        if (ownLogindName)
            m_owns = dbus_bus_request_name(m_connection, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
                == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
    }
    ~Emitter()
    {
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    bool ok() const { return m_connection != nullptr; }
    bool ownsName() const { return m_owns; }

    void prepareForSleep(bool sleeping, const char* destination = nullptr)
    {
        DBusMessage* signal
            = dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        dbus_bool_t value = sleeping;
        dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        if (destination)
            dbus_message_set_destination(signal, destination);
        dbus_connection_send(m_connection, signal, nullptr);
        dbus_connection_flush(m_connection);
        dbus_message_unref(signal);
    }
    // A round trip through the bus: everything sent before has been routed.
    void roundTrip()
    {
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_name_has_owner(m_connection, "org.example.nobody", &error);
        dbus_error_free(&error);
    }

private:
    DBusConnection* m_connection = nullptr;
    bool m_owns = false;
};

} // namespace

TEST(LogindSleepWatcher, followsLogindsSignalAndIgnoresImpostors)
{
    Tavrin::Testing::DBusRig bus;
    ASSERT_FALSE(bus.address().empty()) << "could not start a private dbus-daemon";
    ManualLoop loop;
    std::vector<std::string> seen;
    LogindSleepWatcher watcher(loop, bus.address());
    ASSERT_TRUE(watcher.start([&] { seen.push_back("sleep"); }, [&] { seen.push_back("wake"); }));

    Emitter impostor(bus.address(), false);
    Emitter logind(bus.address(), true);
    ASSERT_TRUE(impostor.ok() && logind.ok() && logind.ownsName());
    impostor.prepareForSleep(false);
    impostor.roundTrip();
    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return seen.size() >= 2; }, [&] { loop.runUntilIdle(); }));
    EXPECT_EQ(seen, (std::vector<std::string> { "sleep", "wake" }));

    watcher.stop();
    logind.prepareForSleep(true);
    logind.roundTrip();
    loop.runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(LogindSleepWatcher, failsToStartWithoutABus)
{
    ManualLoop loop;
    LogindSleepWatcher watcher(loop, "unix:path=/nonexistent/tavrin-bus");
    EXPECT_FALSE(watcher.start([] {}, [] {}));
}
