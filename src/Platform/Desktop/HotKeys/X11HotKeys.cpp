// X11HotKeys.cpp - XGrabKey with lock variants, on a connection owned by one thread.
#include "Platform/Desktop/HotKeys/X11HotKeys.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Desktop/Log.h"
#include "Platform/Desktop/Session/X11Display.h"
#include "Platform/Desktop/Session/X11ErrorTrap.h"
#include "Platform/Foundation/Logger.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <future>

namespace Platform::Desktop {

struct X11HotKeys::Grab {
    ::KeyCode keycode = 0;
    unsigned mask = 0;
    bool pressed = false;
    std::weak_ptr<Handler> handler;
};

struct X11HotKeys::Shared {
    std::mutex mutex;
    std::deque<Command> commands;
    bool quit = false; // the X thread has ended
};

namespace {

    unsigned maskFor(Display* display, KeySym sym, unsigned fallback)
    {
        const unsigned mask = XkbKeysymToModifiers(display, sym);
        return mask ? mask : fallback;
    }

    unsigned numLockMask(Display* display) { return maskFor(display, XK_Num_Lock, Mod2Mask); }

    // The X modifier mask of a chord's flags; the Option and Command masks come from the keymap.
    unsigned xMask(Display* display, ModifierFlags flags)
    {
        unsigned mask = 0;
        if (flags & ModifierFlag::shift)
            mask |= ShiftMask;
        if (flags & ModifierFlag::control)
            mask |= ControlMask;
        if (flags & ModifierFlag::option)
            mask |= maskFor(display, XK_Alt_L, Mod1Mask);
        if (flags & ModifierFlag::command)
            mask |= maskFor(display, XK_Super_L, Mod4Mask);
        return mask;
    }

    void ungrabAll(Display* display, ::KeyCode keycode, unsigned mask)
    {
        const unsigned numLock = numLockMask(display);
        for (unsigned locks : { 0u, unsigned(LockMask), numLock, numLock | LockMask })
            XUngrabKey(display, keycode, mask | locks, DefaultRootWindow(display));
    }

} // namespace

X11HotKeys::X11HotKeys(Platform::Async::MainLoop& loop, std::string displayName)
    : m_loop(loop)
    , m_shared(std::make_shared<Shared>())
{
    Display* display = X11Display::open(displayName);
    if (!display) {
        Log::hotKeys().warning("cannot open the X display; global chords are unavailable");
        return;
    }
    // A held chord then reports one release instead of release/press pairs.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_thread.start("org.tavrin.desktop.x11hotkeys",
        [display, shared = m_shared, loop = &m_loop](
            Platform::Async::FdWatchingThread::Waiter& waiter) { run(display, shared, waiter, loop); });
}

X11HotKeys::~X11HotKeys() { m_thread.stop(); }

void X11HotKeys::run(Display* display, std::shared_ptr<Shared> shared,
    Platform::Async::FdWatchingThread::Waiter& waiter, Platform::Async::MainLoop* loop)
{
    Grabs grabs;
    while (true) {
        X11Display::drainEvents(display, [&](XEvent& event) {
            if (event.type != KeyPress && event.type != KeyRelease)
                return;
            const bool press = event.type == KeyPress;
            const unsigned state = event.xkey.state & ~(LockMask | numLockMask(display));
            for (auto& [id, grab] : grabs) {
                if (grab.keycode != event.xkey.keycode)
                    continue;
                // A release counts whatever modifiers are still down: they may go up first.
                if (press && (grab.pressed || (state & 0xFF) != grab.mask))
                    continue;
                if (!press && !grab.pressed)
                    continue;
                grab.pressed = press;
                loop->post([handler = grab.handler, press] {
                    if (auto h = handler.lock())
                        (*h)(press);
                });
            }
        });
        std::deque<Command> commands;
        {
            std::lock_guard lock(shared->mutex);
            commands.swap(shared->commands);
        }
        for (Command& command : commands)
            command(display, grabs);
        if (!commands.empty() && !waiter.isStopping())
            continue; // the commands may have read events into the queue
        if (!X11Display::waitForEvents(display, waiter, Log::hotKeys(), "the X connection for global chords closed"))
            break;
    }
    for (auto& [id, grab] : grabs)
        ungrabAll(display, grab.keycode, grab.mask);
    XCloseDisplay(display);
    // Later commands find the thread gone and must not wait for it.
    std::lock_guard lock(shared->mutex);
    shared->quit = true;
    for (Command& command : shared->commands)
        command(nullptr, grabs);
    shared->commands.clear();
}

bool X11HotKeys::runOnXThread(Command command)
{
    if (!m_thread.isStarted())
        return false;
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->quit)
            return false;
        m_shared->commands.push_back([command = std::move(command), done](Display* display, Grabs& grabs) {
            if (display)
                command(display, grabs);
            done->set_value(display != nullptr);
        });
    }
    m_thread.wake();
    // One X round trip; the bound only guards against a wedged server.
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        Log::hotKeys().error("the X server did not answer a grab request");
        return false;
    }
    return result.get();
}

HotKeyRegistration X11HotKeys::registerChord(VirtualKey key, ModifierFlags modifiers, Handler handler)
{
    const std::optional<std::uint32_t> sym = Keyboard::keysym(key);
    if (!sym || !Keyboard::hasOnlySupportedModifiers(modifiers))
        return { HotKeyStatus::unsupported, 0 };
    if (!m_thread.isStarted())
        return { HotKeyStatus::unavailable, 0 };

    auto holder = std::make_shared<Handler>(std::move(handler));
    const HotKeyId id = m_nextId++;
    // Shared with the X thread, which may still run the command after a timed-out wait.
    auto status = std::make_shared<HotKeyStatus>(HotKeyStatus::unavailable);
    const std::uint32_t keysym = *sym;
    const ModifierFlags flags = modifiers;
    const bool ran = runOnXThread([status, keysym, id, flags, weak = std::weak_ptr<Handler>(holder)](
                                      Display* display, Grabs& grabs) {
        const ::KeyCode keycode = XKeysymToKeycode(display, keysym);
        if (keycode == 0) {
            *status = HotKeyStatus::unsupported;
            return;
        }
        const unsigned mask = xMask(display, flags);
        const unsigned numLock = numLockMask(display);
        X11ErrorTrap trap(display);
        bool conflict = false;
        for (unsigned locks : { 0u, unsigned(LockMask), numLock, numLock | LockMask }) {
            XGrabKey(display, keycode, mask | locks, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
            if (trap.sync() != 0)
                conflict = true;
        }
        if (conflict) {
            ungrabAll(display, keycode, mask);
            trap.sync();
            *status = HotKeyStatus::conflict;
            return;
        }
        grabs[id] = Grab { keycode, mask, false, weak };
        *status = HotKeyStatus::registered;
    });
    if (!ran)
        return { HotKeyStatus::unavailable, 0 };
    if (*status != HotKeyStatus::registered) {
        if (*status == HotKeyStatus::conflict)
            Log::hotKeys().notice("a chord is already grabbed by another application");
        return { *status, 0 };
    }
    m_handlers[id] = std::move(holder);
    return { HotKeyStatus::registered, id };
}

void X11HotKeys::unregisterChord(HotKeyId id)
{
    if (m_handlers.erase(id) == 0)
        return;
    runOnXThread([id](Display* display, Grabs& grabs) {
        auto it = grabs.find(id);
        if (it == grabs.end())
            return;
        // Another registration of the same chord keeps the grab.
        bool shared = false;
        for (const auto& [otherId, other] : grabs)
            shared = shared || (otherId != id && other.keycode == it->second.keycode && other.mask == it->second.mask);
        if (!shared)
            ungrabAll(display, it->second.keycode, it->second.mask);
        XSync(display, False);
        grabs.erase(it);
    });
}

} // namespace Platform::Desktop
