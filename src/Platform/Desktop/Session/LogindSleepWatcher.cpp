// LogindSleepWatcher.cpp - libdbus connection, match rule and signal loop.
#include "Platform/Desktop/Session/LogindSleepWatcher.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Desktop/Log.h"
#include "Platform/Foundation/Logger.h"

#include <dbus/dbus.h>

#include <poll.h>

namespace Platform::Desktop {

struct LogindSleepWatcher::Callbacks {
    std::function<void()> onWillSleep;
    std::function<void()> onDidWake;
};

namespace {

    constexpr const char* match = "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                                  "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

    DBusConnection* connect(const std::string& address)
    {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = nullptr;
        if (address.empty()) {
            connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
        } else {
            connection = dbus_connection_open_private(address.c_str(), &error);
            if (connection && !dbus_bus_register(connection, &error)) {
                dbus_connection_close(connection);
                dbus_connection_unref(connection);
                connection = nullptr;
            }
        }
        if (!connection) {
            Log::sleep().warning(
                std::string("cannot connect to the bus: ") + (error.message ? error.message : "unknown error"));
            dbus_error_free(&error);
            return nullptr;
        }
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        dbus_bus_add_match(connection, match, &error);
        if (dbus_error_is_set(&error)) {
            Log::sleep().warning("cannot watch for sleep");
            dbus_error_free(&error);
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            return nullptr;
        }
        return connection;
    }

} // namespace

LogindSleepWatcher::LogindSleepWatcher(Platform::Async::MainLoop& loop, std::string busAddress)
    : m_loop(loop)
    , m_busAddress(std::move(busAddress))
{
    dbus_threads_init_default();
}

LogindSleepWatcher::~LogindSleepWatcher() { stop(); }

bool LogindSleepWatcher::start(std::function<void()> onWillSleep, std::function<void()> onDidWake)
{
    stop();
    DBusConnection* connection = connect(m_busAddress);
    int fd = -1;
    if (!connection || !dbus_connection_get_unix_fd(connection, &fd)) {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        return false;
    }
    m_callbacks = std::make_shared<Callbacks>(Callbacks { std::move(onWillSleep), std::move(onDidWake) });
    std::weak_ptr<Callbacks> weak = m_callbacks;
    Platform::Async::MainLoop* loop = &m_loop;
    m_thread.start(
        "org.tavrin.desktop.sleep", [connection, fd, weak, loop](Platform::Async::FdWatchingThread::Waiter& waiter) {
            bool connected = true;
            while (connected) {
                while (DBusMessage* message = dbus_connection_pop_message(connection)) {
                    dbus_bool_t sleeping = FALSE;
                    // A signal sent to us alone bypasses the sender filter of the match rule.
                    if (dbus_message_is_signal(message, "org.freedesktop.login1.Manager", "PrepareForSleep")
                        && dbus_message_get_destination(message) == nullptr
                        && dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID)) {
                        loop->post([weak, sleeping] {
                            if (auto callbacks = weak.lock()) {
                                auto& callback = sleeping ? callbacks->onWillSleep : callbacks->onDidWake;
                                if (callback)
                                    callback();
                            }
                        });
                    }
                    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
                        connected = false;
                    dbus_message_unref(message);
                }
                if (!connected)
                    break;
                pollfd fds[1] = { { fd, POLLIN, 0 } };
                if (!waiter.wait(fds))
                    break;
                if (!dbus_connection_read_write(connection, 0))
                    break;
            }
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        });
    return true;
}

void LogindSleepWatcher::stop()
{
    m_callbacks.reset();
    m_thread.stop();
}

} // namespace Platform::Desktop
