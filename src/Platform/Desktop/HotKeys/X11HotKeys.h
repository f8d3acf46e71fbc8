// X11HotKeys.h - global chords as passive key grabs on the X11 root window.
//
// Each chord is grabbed four times, with and without Caps Lock and Num Lock, so the locks do not
// disable it; a grab another client already holds is detected (BadAccess) and reported as a
// conflict. A thread owns the display connection: registration hands the grab to it and waits for
// the answer (one round trip); presses and releases are posted to the MainLoop.
#pragma once

#include "Platform/Async/FdWatchingThread.h"
#include "Platform/Desktop/HotKeys/HotKeys.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _XDisplay Display;

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Desktop {

class X11HotKeys final : public HotKeys {
public:
    // `displayName` empty: $DISPLAY. The connection opens here; without it every registration is
    // `unavailable`.
    X11HotKeys(Platform::Async::MainLoop& loop, std::string displayName = {});
    ~X11HotKeys() override;

    HotKeyRegistration registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler) override;
    void unregisterChord(HotKeyId id) override;

    bool isConnected() const { return m_thread.isStarted(); }

private:
    struct Shared;
    struct Grab;
    using Grabs = std::map<HotKeyId, Grab>;
    using Command = std::function<void(Display*, Grabs&)>;

    // Runs `command` on the X thread and waits for it; false when the thread is gone.
    bool runOnXThread(Command command);
    static void run(Display* display, std::shared_ptr<Shared> shared, Platform::Async::FdWatchingThread::Waiter& waiter,
        Platform::Async::MainLoop* loop);

    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<Shared> m_shared;
    Platform::Async::FdWatchingThread m_thread;
    HotKeyId m_nextId = 1;
    // Main thread: id -> handler holder (posted presses check it is still registered).
    std::map<HotKeyId, std::shared_ptr<Handler>> m_handlers;
};

} // namespace Platform::Desktop
