// PortalHotKeys.h - global chords through the desktop portal's GlobalShortcuts interface (D-Bus),
// for Wayland sessions where keys cannot be read directly.
//
// Each chord gets its own portal session and is bound with the chord as the preferred trigger. The
// desktop may ask the user to confirm or choose another trigger, so `registered` means the request
// was made; a refusal is logged. Activated/Deactivated signals of the portal become press and
// release. A thread owns the bus connection; handlers run on the MainLoop.
#pragma once

#include "Platform/Async/FdWatchingThread.h"
#include "Platform/Desktop/HotKeys/HotKeys.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct DBusConnection;

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Desktop {

class PortalHotKeys final : public HotKeys {
public:
    // `busAddress` empty: the session bus.
    PortalHotKeys(Platform::Async::MainLoop& loop, std::string busAddress = {});
    ~PortalHotKeys() override;

    HotKeyRegistration registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler) override;
    void unregisterChord(HotKeyId id) override;

    // True when the desktop offers the GlobalShortcuts portal (one call, at most a second).
    static bool isOffered(const std::string& busAddress = {});
    // The chord in the portal's trigger notation ("CTRL+ALT+space"); empty when not expressible.
    static std::string triggerFor(VirtualKey key, ModifierFlags modifiers);

private:
    struct Binding;
    struct Shared;
    using Bindings = std::map<HotKeyId, Binding>;
    using Command = std::function<void(DBusConnection*, Bindings&)>;

    void post(Command command);
    static void run(DBusConnection* connection, std::shared_ptr<Shared> shared,
        Platform::Async::FdWatchingThread::Waiter& waiter, Platform::Async::MainLoop* loop);

    std::shared_ptr<Shared> m_shared;
    Platform::Async::FdWatchingThread m_thread;
    Platform::Async::MainLoop& m_loop;
    HotKeyId m_nextId = 1;
    std::map<HotKeyId, std::shared_ptr<Handler>> m_handlers;
};

} // namespace Platform::Desktop
