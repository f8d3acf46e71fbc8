// WorkspaceNotificationCenter.h - several observers of "another application became active" and
// "the machine woke up".
//
// The Workspace and SleepWatcher backends each take one handler; the hotkey and paste services both
// need activation notices, so this fans them out. Main thread: subscribe, unsubscribe and every
// call of an observer. Observers may subscribe or unsubscribe (themselves or others) while being
// called; a removed observer is not called again, not even later in the same notification.
#pragma once

#include "Platform/Desktop/Workspace/RunningApplication.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Platform::Desktop {
class SleepWatcher;
class Workspace;
} // namespace Platform::Desktop

namespace TavrinMac {

class WorkspaceNotificationCenter {
    struct Registry;

public:
    // Keeps one observer registered until destroyed or reset; move-only. Outliving the centre is
    // harmless.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation() { reset(); }

        void reset();
        explicit operator bool() const { return m_id != 0; }

    private:
        friend class WorkspaceNotificationCenter;
        Observation(std::weak_ptr<Registry> registry, std::uint64_t id);

        std::weak_ptr<Registry> m_registry;
        std::uint64_t m_id = 0;
    };

    // Both backends must outlive the centre. `sleepWatcher` may be null (no wake notices); it is
    // started with the first wake observer and stopped when the centre goes.
    WorkspaceNotificationCenter(Platform::Desktop::Workspace& workspace, Platform::Desktop::SleepWatcher* sleepWatcher);
    ~WorkspaceNotificationCenter();
    WorkspaceNotificationCenter(const WorkspaceNotificationCenter&) = delete;
    WorkspaceNotificationCenter& operator=(const WorkspaceNotificationCenter&) = delete;

    // Calls `observer` each time another window becomes active (never on Wayland).
    [[nodiscard]] Observation observeActivation(
        std::function<void(const Platform::Desktop::RunningApplication&)> observer);
    // Calls `observer` after each wake from sleep. False from isWatchingWake() when sleep cannot
    // be watched.
    [[nodiscard]] Observation observeWake(std::function<void()> observer);
    bool isWatchingWake() const { return m_watchingWake; }

private:
    Platform::Desktop::Workspace& m_workspace;
    Platform::Desktop::SleepWatcher* m_sleepWatcher;
    std::shared_ptr<Registry> m_registry;
    bool m_activationInstalled = false;
    bool m_wakeStarted = false;
    bool m_watchingWake = false;
};

} // namespace TavrinMac
