#include <gtest/gtest.h>

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/HotKeys/PortalHotKeys.h"
#include "Support/Desktop/DBusRig.h"

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Platform::Desktop;
using Platform::Async::ManualLoop;

namespace {

// A stand-in for the desktop's GlobalShortcuts portal on a private bus: it creates sessions, accepts
// every binding, records what was asked, and emits Activated/Deactivated when told to.
class FakePortal {
public:
    explicit FakePortal(const std::string& address)
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        if (m_connection && dbus_bus_register(m_connection, &error))
            m_ok = dbus_bus_request_name(
                       m_connection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
                == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free(&error);
        if (m_ok)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakePortal()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    bool ok() const { return m_ok; }

    struct State {
        std::vector<std::string> triggers;
        std::vector<std::string> sessions;
        std::vector<std::string> closed;
    };
    State state()
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

    // Emitted from the serving thread, in order with everything else.
    void emitShortcut(const std::string& session, bool activated)
    {
        std::lock_guard lock(m_mutex);
        m_toEmit.emplace_back(session, activated);
    }

private:
    static std::string option(DBusMessageIter* iter, const std::string& key)
    {
        DBusMessageIter dict;
        dbus_message_iter_recurse(iter, &dict);
        while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dict, &entry);
            const char* name = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            if (key == name && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                const char* value = nullptr;
                dbus_message_iter_get_basic(&variant, &value);
                return value;
            }
            dbus_message_iter_next(&dict);
        }
        return {};
    }

    std::string requestPath(DBusMessage* call, const std::string& kind, const std::string& token)
    {
        std::string sender = dbus_message_get_sender(call) + 1; // drop ':'
        for (char& c : sender)
            if (c == '.')
                c = '_';
        return "/org/freedesktop/portal/desktop/" + kind + "/" + sender + "/" + token;
    }

    void replyPathAndRespond(DBusMessage* call, const std::string& path, const std::string& session)
    {
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* p = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
        DBusMessage* response = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter iter, dict, entry, variant;
        dbus_message_iter_init_append(response, &iter);
        dbus_uint32_t code = 0;
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &code);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
        if (!session.empty()) {
            const char* key = "session_handle";
            const char* value = session.c_str();
            dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&dict, &entry);
        }
        dbus_message_iter_close_container(&iter, &dict);
        dbus_connection_send(m_connection, response, nullptr);
        dbus_message_unref(response);
    }

    void handle(DBusMessage* call)
    {
        constexpr const char* shortcuts = "org.freedesktop.portal.GlobalShortcuts";
        DBusMessageIter iter;
        if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) {
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter out, variant;
            dbus_message_iter_init_append(reply, &out);
            dbus_uint32_t version = 1;
            dbus_message_iter_open_container(&out, DBUS_TYPE_VARIANT, "u", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &version);
            dbus_message_iter_close_container(&out, &variant);
            dbus_connection_send(m_connection, reply, nullptr);
            dbus_message_unref(reply);
        } else if (dbus_message_is_method_call(call, shortcuts, "CreateSession")
            && dbus_message_iter_init(call, &iter)) {
            const std::string session = requestPath(call, "session", option(&iter, "session_handle_token"));
            {
                std::lock_guard lock(m_mutex);
                m_state.sessions.push_back(session);
            }
            replyPathAndRespond(call, requestPath(call, "request", option(&iter, "handle_token")), session);
        } else if (dbus_message_is_method_call(call, shortcuts, "BindShortcuts")
            && dbus_message_iter_init(call, &iter)) {
            dbus_message_iter_next(&iter); // session
            DBusMessageIter list, shortcut;
            dbus_message_iter_recurse(&iter, &list);
            dbus_message_iter_recurse(&list, &shortcut);
            dbus_message_iter_next(&shortcut); // id
            const std::string trigger = option(&shortcut, "preferred_trigger");
            dbus_message_iter_next(&iter); // parent window
            dbus_message_iter_next(&iter);
            {
                std::lock_guard lock(m_mutex);
                m_state.triggers.push_back(trigger);
            }
            replyPathAndRespond(call, requestPath(call, "request", option(&iter, "handle_token")), "");
        } else if (dbus_message_is_method_call(call, "org.freedesktop.portal.Session", "Close")) {
            std::lock_guard lock(m_mutex);
            m_state.closed.push_back(dbus_message_get_path(call));
        }
    }

    void serve()
    {
        while (!m_stop) {
            dbus_connection_read_write(m_connection, 20);
            while (DBusMessage* message = dbus_connection_pop_message(m_connection)) {
                handle(message);
                dbus_message_unref(message);
            }
            std::vector<std::pair<std::string, bool>> toEmit;
            {
                std::lock_guard lock(m_mutex);
                toEmit.swap(m_toEmit);
            }
            for (auto& [session, activated] : toEmit) {
                DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/portal/desktop",
                    "org.freedesktop.portal.GlobalShortcuts", activated ? "Activated" : "Deactivated");
                const char* s = session.c_str();
                const char* id = "dictation";
                dbus_uint64_t timestamp = 0;
                DBusMessageIter iter, dict;
                dbus_message_append_args(signal, DBUS_TYPE_OBJECT_PATH, &s, DBUS_TYPE_STRING, &id, DBUS_TYPE_UINT64,
                    &timestamp, DBUS_TYPE_INVALID);
                dbus_message_iter_init_append(signal, &iter);
                dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
                dbus_message_iter_close_container(&iter, &dict);
                dbus_connection_send(m_connection, signal, nullptr);
                dbus_message_unref(signal);
            }
            dbus_connection_flush(m_connection);
        }
    }

    DBusConnection* m_connection = nullptr;
    bool m_ok = false;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    State m_state;
    std::vector<std::pair<std::string, bool>> m_toEmit;
    std::thread m_thread;
};

} // namespace

TEST(PortalHotKeys, bindsTheChordAsPreferredTriggerAndReportsActivations)
{
    Tavrin::Testing::DBusRig bus;
    ASSERT_FALSE(bus.address().empty()) << "could not start a private dbus-daemon";
    EXPECT_FALSE(PortalHotKeys::isOffered(bus.address()));
    FakePortal portal(bus.address());
    ASSERT_TRUE(portal.ok());
    EXPECT_TRUE(PortalHotKeys::isOffered(bus.address()));

    ManualLoop loop;
    std::vector<bool> seen;
    std::string session;
    {
        PortalHotKeys hotKeys(loop, bus.address());
        const HotKeyRegistration registration = hotKeys.registerChord(KeyCode::space,
            ModifierFlag::option | ModifierFlag::control, [&](bool pressed) { seen.push_back(pressed); });
        ASSERT_EQ(registration.status, HotKeyStatus::registered);
        ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return !portal.state().triggers.empty(); }, [] {}));
        EXPECT_EQ(portal.state().triggers, (std::vector<std::string> { "CTRL+ALT+space" }));
        session = portal.state().sessions.at(0);

        portal.emitShortcut("/org/freedesktop/portal/desktop/session/other/x", true); // not ours
        portal.emitShortcut(session, true);
        portal.emitShortcut(session, true); // repeated activation
        portal.emitShortcut(session, false);
        ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return seen.size() >= 2; }, [&] { loop.runUntilIdle(); }));
        EXPECT_EQ(seen, (std::vector<bool> { true, false }));
    }
    // Destroying the registrations closes the portal session.
    ASSERT_TRUE(Tavrin::Testing::pumpUntil([&] { return !portal.state().closed.empty(); }, [] {}));
    EXPECT_EQ(portal.state().closed, (std::vector<std::string> { session }));
}

TEST(PortalHotKeys, triggersUseThePortalNotationAndRejectWhatItCannotExpress)
{
    EXPECT_EQ(PortalHotKeys::triggerFor(KeyCode::space, ModifierFlag::option), "ALT+space");
    EXPECT_EQ(PortalHotKeys::triggerFor(KeyCode::f5, 0), "F5");
    EXPECT_EQ(PortalHotKeys::triggerFor(KeyCode::d, ModifierFlag::command | ModifierFlag::shift), "SHIFT+LOGO+d");
    EXPECT_EQ(PortalHotKeys::triggerFor(KeyCode::space, ModifierFlag::function), "");
    EXPECT_EQ(PortalHotKeys::triggerFor(KeyCode::rightCommand, 0), "");
    ManualLoop loop;
    PortalHotKeys noBus(loop, "unix:path=/nonexistent/tavrin-bus");
    EXPECT_EQ(noBus.registerChord(KeyCode::space, ModifierFlag::option, [](bool) {}).status, HotKeyStatus::unavailable);
    EXPECT_EQ(noBus.registerChord(KeyCode::function, 0, [](bool) {}).status, HotKeyStatus::unsupported);
}
