// WorkspaceNotificationCenter.cpp - one backend handler, many observers.
#include "TavrinMac/Desktop/WorkspaceNotificationCenter.h"

#include "Platform/Desktop/Session/SleepWatcher.h"
#include "Platform/Desktop/Workspace/Workspace.h"

#include <map>
#include <utility>
#include <vector>

namespace TavrinMac {

using Platform::Desktop::RunningApplication;

struct WorkspaceNotificationCenter::Registry {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void(const RunningApplication&)>> activation;
    std::map<std::uint64_t, std::function<void()>> wake;

    void remove(std::uint64_t id)
    {
        activation.erase(id);
        wake.erase(id);
    }

    // Observers may change the maps while being called: walk a snapshot of ids, look each up again.
    template <class Map, class... Args> static void notify(Map& map, const Args&... args)
    {
        std::vector<std::uint64_t> ids;
        for (const auto& entry : map)
            ids.push_back(entry.first);
        for (std::uint64_t id : ids) {
            auto it = map.find(id);
            if (it == map.end())
                continue;
            auto observer = it->second; // a copy: the observer may remove itself
            observer(args...);
        }
    }
};

WorkspaceNotificationCenter::Observation::Observation(std::weak_ptr<Registry> registry, std::uint64_t id)
    : m_registry(std::move(registry))
    , m_id(id)
{
}

WorkspaceNotificationCenter::Observation::Observation(Observation&& other) noexcept
    : m_registry(std::move(other.m_registry))
    , m_id(std::exchange(other.m_id, 0))
{
}

WorkspaceNotificationCenter::Observation& WorkspaceNotificationCenter::Observation::operator=(
    Observation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_registry = std::move(other.m_registry);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void WorkspaceNotificationCenter::Observation::reset()
{
    if (m_id == 0)
        return;
    if (auto registry = m_registry.lock())
        registry->remove(m_id);
    m_registry.reset();
    m_id = 0;
}

WorkspaceNotificationCenter::WorkspaceNotificationCenter(
    Platform::Desktop::Workspace& workspace, Platform::Desktop::SleepWatcher* sleepWatcher)
    : m_workspace(workspace)
    , m_sleepWatcher(sleepWatcher)
    , m_registry(std::make_shared<Registry>())
{
}

WorkspaceNotificationCenter::~WorkspaceNotificationCenter()
{
    if (m_activationInstalled)
        m_workspace.setOnActivation({});
    if (m_wakeStarted && m_sleepWatcher)
        m_sleepWatcher->stop();
}

WorkspaceNotificationCenter::Observation WorkspaceNotificationCenter::observeActivation(
    std::function<void(const RunningApplication&)> observer)
{
    const std::uint64_t id = m_registry->nextId++;
    m_registry->activation[id] = std::move(observer);
    if (!m_activationInstalled) {
        m_activationInstalled = true;
        std::weak_ptr<Registry> weak = m_registry;
        m_workspace.setOnActivation([weak](const RunningApplication& application) {
            if (auto registry = weak.lock())
                Registry::notify(registry->activation, application);
        });
    }
    return Observation(m_registry, id);
}

WorkspaceNotificationCenter::Observation WorkspaceNotificationCenter::observeWake(std::function<void()> observer)
{
    const std::uint64_t id = m_registry->nextId++;
    m_registry->wake[id] = std::move(observer);
    if (!m_wakeStarted && m_sleepWatcher) {
        m_wakeStarted = true;
        std::weak_ptr<Registry> weak = m_registry;
        m_watchingWake = m_sleepWatcher->start([] {},
            [weak] {
                if (auto registry = weak.lock())
                    Registry::notify(registry->wake);
            });
    }
    return Observation(m_registry, id);
}

} // namespace TavrinMac
