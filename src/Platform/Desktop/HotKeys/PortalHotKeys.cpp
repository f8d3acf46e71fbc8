// PortalHotKeys.cpp - CreateSession, BindShortcuts and the Activated/Deactivated signals.
#include "Platform/Desktop/HotKeys/PortalHotKeys.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Log.h"
#include "Platform/Foundation/Logger.h"

#include <dbus/dbus.h>
#include <xkbcommon/xkbcommon.h>

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace Platform::Desktop {

namespace {

    // Registers chords by queueing commands for one thread that owns the bus connection and the
    // bindings. For a chord the thread calls CreateSession, waits for the Response signal with the
    // session handle, then calls BindShortcuts on that session. Later Activated and Deactivated
    // signals are matched by session and posted to the main loop. Handlers are owned on the
    // registering side, and the thread holds only weak references, so unregistering takes effect
    // there without waiting for the thread.
    constexpr const char* portal = "org.freedesktop.portal.Desktop";
    constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
    constexpr const char* requestInterface = "org.freedesktop.portal.Request";

    // Opens a private connection, so closing it cannot disturb other users of libdbus in the
    // process. Returns null on failure, with nothing left to release.
    DBusConnection* connect(const std::string& address)
    {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = address.empty() ? dbus_bus_get_private(DBUS_BUS_SESSION, &error)
                                                     : dbus_connection_open_private(address.c_str(), &error);
        // The session bus getter registers with the bus by itself; a connection opened by address
        // has to do it explicitly before it can send calls.
        if (connection && !address.empty() && !dbus_bus_register(connection, &error)) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        dbus_error_free(&error);
        // libdbus ends the whole process by default when a bus connection drops; here run()
        // handles the loss instead.
        if (connection)
            dbus_connection_set_exit_on_disconnect(connection, FALSE);
        return connection;
    }

    // A private connection must be closed explicitly before its last reference is dropped.
    void disconnect(DBusConnection* connection)
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }

    void appendStringEntry(DBusMessageIter* dict, const char* key, const std::string& value)
    {
        DBusMessageIter entry, variant;
        // libdbus takes the address of the value, which for a string means the address of a char
        // pointer, so a named pointer is needed.
        const char* text = value.c_str();
        dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(dict, &entry);
    }

    void appendOptions(DBusMessageIter* iter, const std::map<std::string, std::string>& options)
    {
        DBusMessageIter dict;
        dbus_message_iter_open_container(iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
        for (const auto& [key, value] : options)
            appendStringEntry(&dict, key.c_str(), value);
        dbus_message_iter_close_container(iter, &dict);
    }

    // Sends a portal call and returns the request object path it answers with; empty on failure.
    std::string call(DBusConnection* connection, DBusMessage* message)
    {
        DBusError error;
        dbus_error_init(&error);
        // Blocks the calling thread for up to five seconds. Signals that arrive meanwhile stay in
        // libdbus's queue, and run() pops them afterwards, so an early Response is not lost. The
        // message is consumed whatever the outcome.
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, message, 5000, &error);
        dbus_message_unref(message);
        std::string path;
        const char* value = nullptr;
        // The value points into the reply, so it is copied before the reply is released. A reply
        // of another type sets the error and is logged below like a failed call.
        if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_OBJECT_PATH, &value, DBUS_TYPE_INVALID))
            path = value;
        if (reply)
            dbus_message_unref(reply);
        if (dbus_error_is_set(&error))
            Log::hotKeys().warning(
                std::string("the shortcuts portal failed: ") + (error.message ? error.message : "unknown"));
        dbus_error_free(&error);
        return path;
    }

    // The string (or object path) value of `key` in an a{sv} at `iter`.
    std::string stringOption(DBusMessageIter* iter, const char* key)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
            return {};
        DBusMessageIter dict;
        dbus_message_iter_recurse(iter, &dict);
        while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dict, &entry);
            const char* name = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            const int type = dbus_message_iter_get_arg_type(&variant);
            // An entry with the right name but another value type is passed over and the search
            // goes on.
            if (std::string(name) == key && (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH)) {
                const char* value = nullptr;
                dbus_message_iter_get_basic(&variant, &value);
                return value;
            }
            dbus_message_iter_next(&dict);
        }
        return {};
    }

    // Process id and chord id keep tokens apart, and the kind separates the requests of one chord:
    // kind "c" with id 3 in process 4242 ends in "c4242_3".
    std::string token(const char* kind, HotKeyId id)
    {
        return std::string("tavrin_") + kind + std::to_string(::getpid()) + "_" + std::to_string(id);
    }

} // namespace

// One chord's progress, touched only by commands and signal handling on the thread. The strings
// fill in order: createRequest from the first call, session from its Response, bindRequest from
// the second call. An empty one means that step has not succeeded.
struct PortalHotKeys::Binding {
    std::string trigger;
    std::weak_ptr<Handler> handler;
    std::string createRequest;
    std::string bindRequest;
    std::string session;
    bool pressed = false;
};

// The command queue, the one thing both sides modify; the mutex guards it. Shared ownership lets
// the thread hold on to it independently of the PortalHotKeys object.
struct PortalHotKeys::Shared {
    std::mutex mutex;
    std::deque<Command> commands;
};

std::string PortalHotKeys::triggerFor(VirtualKey key, ModifierFlags modifiers)
{
    const std::optional<std::uint32_t> sym = Keyboard::keysym(key);
    if (!sym || Keyboard::isModifierKey(key) || !Keyboard::hasOnlySupportedModifiers(modifiers))
        return {};
    std::string trigger;
    // The prefixes come in a fixed order whatever the flags' values: Command and Shift with the
    // space key give "SHIFT+LOGO+space".
    if (modifiers & ModifierFlag::control)
        trigger += "CTRL+";
    if (modifiers & ModifierFlag::shift)
        trigger += "SHIFT+";
    if (modifiers & ModifierFlag::option)
        trigger += "ALT+";
    if (modifiers & ModifierFlag::command)
        trigger += "LOGO+";
    char name[64] = {};
    xkb_keysym_get_name(*sym, name, sizeof name);
    return trigger + name;
}

// Asks for the interface's version property over a short-lived connection of its own. The number
// is not read: an error or a time-out yields no reply, and getting a reply is enough. Blocks the
// caller meanwhile.
bool PortalHotKeys::isOffered(const std::string& busAddress)
{
    DBusConnection* connection = connect(busAddress);
    if (!connection)
        return false;
    DBusMessage* get = dbus_message_new_method_call(portal, portalPath, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = shortcutsInterface;
    const char* property = "version";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, get, 1000, &error);
    dbus_message_unref(get);
    const bool offered = reply != nullptr;
    if (reply)
        dbus_message_unref(reply);
    dbus_error_free(&error);
    disconnect(connection);
    return offered;
}

PortalHotKeys::PortalHotKeys(Platform::Async::MainLoop& loop, std::string busAddress)
    : m_shared(std::make_shared<Shared>())
    , m_loop(loop)
{
    // Sets up libdbus's locking, since the connection is opened on this thread and then used on
    // another.
    dbus_threads_init_default();
    DBusConnection* connection = connect(busAddress);
    if (!connection) {
        Log::hotKeys().warning("cannot reach the session bus; global chords are unavailable");
        return;
    }
    DBusError error;
    dbus_error_init(&error);
    // Only the portal's broadcasts count.
    dbus_bus_add_match(connection,
        "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Request',member='"
        "Response'",
        &error);
    dbus_bus_add_match(connection,
        "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.GlobalShortcuts'",
        &error);
    // Given an error argument, adding a match waits for the bus's answer, so the rules are active
    // before the first chord is requested. On failure the thread is never started, and
    // registerChord() then answers unavailable.
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        disconnect(connection);
        return;
    }
    // From here the connection belongs to the thread, and run() closes it. The lambda captures the
    // loop by pointer, so the loop must outlive the thread.
    m_thread.start("org.tavrin.desktop.portalhotkeys",
        [connection, shared = m_shared, loop = &m_loop](
            Platform::Async::FdWatchingThread::Waiter& waiter) { run(connection, shared, waiter, loop); });
}

PortalHotKeys::~PortalHotKeys()
{
    if (!m_thread.isStarted())
        return;
    // Ids are copied first because unregisterChord() erases from the map being walked.
    std::vector<HotKeyId> ids;
    for (const auto& [id, handler] : m_handlers)
        ids.push_back(id);
    for (HotKeyId id : ids)
        unregisterChord(id); // closes the portal sessions; the thread runs them before it ends
    m_thread.stop();
}

void PortalHotKeys::post(Command command)
{
    {
        // The lock covers only the push. Waking comes after it, so the thread finds the command
        // already queued.
        std::lock_guard lock(m_shared->mutex);
        m_shared->commands.push_back(std::move(command));
    }
    m_thread.wake();
}

// Returns before the portal has been asked: the D-Bus calls run later on the thread, and their
// failures reach the log, not the caller. An inexpressible chord is reported as unsupported even
// when the bus is out of reach.
HotKeyRegistration PortalHotKeys::registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler)
{
    const std::string trigger = triggerFor(key, modifiers);
    if (trigger.empty())
        return { HotKeyStatus::unsupported, 0 };
    if (!m_thread.isStarted())
        return { HotKeyStatus::unavailable, 0 };
    const HotKeyId id = m_nextId++;
    auto holder = std::make_shared<Handler>(std::move(handler));
    // The command carries a weak reference, so a queued command or binding does not prolong the
    // handler's life; m_handlers decides that.
    post([id, trigger, weak = std::weak_ptr<Handler>(holder)](DBusConnection* connection, Bindings& bindings) {
        Binding& binding = bindings[id];
        binding.trigger = trigger;
        binding.handler = weak;
        DBusMessage* create = dbus_message_new_method_call(portal, portalPath, shortcutsInterface, "CreateSession");
        DBusMessageIter iter;
        dbus_message_iter_init_append(create, &iter);
        appendOptions(&iter, { { "handle_token", token("c", id) }, { "session_handle_token", token("s", id) } });
        // The returned path identifies the Response signal that belongs to this chord. If the call
        // failed it is empty and matches no signal.
        binding.createRequest = call(connection, create);
    });
    m_handlers[id] = std::move(holder);
    return { HotKeyStatus::registered, id };
}

void PortalHotKeys::unregisterChord(HotKeyId id)
{
    // Dropping the owning reference first silences the chord at once: activations already posted
    // to the loop find the weak reference expired. An unknown or already removed id stops here.
    if (m_handlers.erase(id) == 0)
        return;
    post([id](DBusConnection* connection, Bindings& bindings) {
        auto it = bindings.find(id);
        if (it == bindings.end())
            return;
        if (!it->second.session.empty()) {
            DBusMessage* close = dbus_message_new_method_call(
                portal, it->second.session.c_str(), "org.freedesktop.portal.Session", "Close");
            // No answer is wanted, so the thread need not wait for one.
            dbus_message_set_no_reply(close, TRUE);
            dbus_connection_send(connection, close, nullptr);
            dbus_message_unref(close);
        }
        bindings.erase(it);
    });
}

// The thread's body. Each round runs queued commands, handles received messages, then sleeps until
// the socket has data or the waiter is woken. It closes the connection on the way out.
void PortalHotKeys::run(DBusConnection* connection, std::shared_ptr<Shared> shared,
    Platform::Async::FdWatchingThread::Waiter& waiter, Platform::Async::MainLoop* loop)
{
    Bindings bindings;
    auto bind = [&](HotKeyId id, Binding& binding) {
        DBusMessage* message = dbus_message_new_method_call(portal, portalPath, shortcutsInterface, "BindShortcuts");
        DBusMessageIter iter, shortcuts, shortcut;
        dbus_message_iter_init_append(message, &iter);
        const char* session = binding.session.c_str();
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &session);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(sa{sv})", &shortcuts);
        dbus_message_iter_open_container(&shortcuts, DBUS_TYPE_STRUCT, nullptr, &shortcut);
        // One fixed name serves every chord because each has its own session; the session path
        // tells them apart when a signal arrives.
        const std::string name = "dictation";
        const char* shortcutId = name.c_str();
        dbus_message_iter_append_basic(&shortcut, DBUS_TYPE_STRING, &shortcutId);
        appendOptions(&shortcut, { { "description", "Dictation" }, { "preferred_trigger", binding.trigger } });
        dbus_message_iter_close_container(&shortcuts, &shortcut);
        dbus_message_iter_close_container(&iter, &shortcuts);
        const char* parent = "";
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &parent);
        appendOptions(&iter, { { "handle_token", token("b", id) } });
        binding.bindRequest = call(connection, message);
    };
    auto handle = [&](DBusMessage* message) {
        // Signals addressed to us alone bypass the sender filter of the match rules.
        if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL || dbus_message_get_destination(message))
            return;
        const char* path = dbus_message_get_path(message);
        DBusMessageIter iter;
        if (!path || !dbus_message_iter_init(message, &iter))
            return;
        if (dbus_message_is_signal(message, requestInterface, "Response")) {
            if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_UINT32)
                return;
            dbus_uint32_t response = 0;
            dbus_message_iter_get_basic(&iter, &response);
            dbus_message_iter_next(&iter);
            for (auto& [id, binding] : bindings) {
                if (binding.createRequest == path) {
                    // A non-zero response and a zero one without a session handle both leave the
                    // session empty and count as a refusal. With a handle, binding follows at
                    // once.
                    binding.session = response == 0 ? stringOption(&iter, "session_handle") : "";
                    if (binding.session.empty())
                        Log::hotKeys().warning("the desktop refused a shortcuts session");
                    else
                        bind(id, binding);
                } else if (binding.bindRequest == path && response != 0) {
                    Log::hotKeys().notice("the desktop did not bind the dictation shortcut");
                }
            }
            return;
        }
        const bool activated = dbus_message_is_signal(message, shortcutsInterface, "Activated");
        if (!activated && !dbus_message_is_signal(message, shortcutsInterface, "Deactivated"))
            return;
        const char* session = nullptr;
        const char* shortcutId = nullptr;
        if (!dbus_message_get_args(
                message, nullptr, DBUS_TYPE_OBJECT_PATH, &session, DBUS_TYPE_STRING, &shortcutId, DBUS_TYPE_INVALID))
            return;
        for (auto& [id, binding] : bindings) {
            // Comparing with the current state lets only changes through: a second Activated, or a
            // Deactivated with no press before it, is dropped.
            if (binding.session != session || std::string(shortcutId) != "dictation" || binding.pressed == activated)
                continue;
            binding.pressed = activated;
            // The weak reference is resolved only when the loop runs the call, so a chord
            // unregistered in between gets none.
            loop->post([handler = binding.handler, activated] {
                if (auto h = handler.lock())
                    (*h)(activated);
            });
        }
    };

    int fd = -1;
    dbus_connection_get_unix_fd(connection, &fd);
    bool quit = false;
    while (true) {
        std::deque<Command> commands;
        {
            // Swapping the queue out keeps the lock short. Commands may block on D-Bus for
            // seconds, and post() must not wait for them.
            std::lock_guard lock(shared->mutex);
            commands.swap(shared->commands);
        }
        // Commands handed over before stop() still run (the destructor closes the sessions that way).
        for (Command& command : commands)
            command(connection, bindings);
        // Checked after the commands and before reading: when the wait reports the end, quit is
        // set, one more round runs what was queued, and the loop leaves here without handling
        // further signals.
        if (quit)
            break;
        // The queue must be emptied before waiting. Messages libdbus read during a blocking call
        // no longer make the socket readable, so they could otherwise sit unnoticed.
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            handle(message);
            dbus_message_unref(message);
        }
        pollfd fds[1] = { { fd, POLLIN, 0 } };
        if (!waiter.wait(fds)) {
            quit = true;
            continue;
        }
        // A zero timeout reads and writes what is possible without blocking, so a wake-up without
        // data passes straight through. False means the connection is gone.
        if (!dbus_connection_read_write(connection, 0)) {
            Log::hotKeys().warning("the session bus connection closed; global chords stop");
            break;
        }
    }
    // Session closes were only queued for sending; they must be written out before the connection
    // is closed.
    dbus_connection_flush(connection);
    disconnect(connection);
}

} // namespace Platform::Desktop
