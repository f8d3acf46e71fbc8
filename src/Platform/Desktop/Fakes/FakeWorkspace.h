// FakeWorkspace.h - a scripted workspace: the test sets the frontmost application, decides whether
// activation requests succeed, and sees which were made.
#pragma once

#include "Platform/Desktop/Workspace/Workspace.h"

#include <set>
#include <vector>

namespace Platform::Desktop {

class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    void setOnActivation(ActivationHandler handler) override { m_handler = std::move(handler); }
    bool canObserveActivation() const override { return observable; }
    bool canActivate() const override { return activatable; }
    bool activate(const RunningApplication& application) override
    {
        activationRequests.push_back(application);
        if (!activatable)
            return false;
        if (activateImmediately)
            makeFrontmost(application);
        return true;
    }
    bool isTerminated(const RunningApplication& application) override
    {
        return terminatedProcesses.count(application.processIdentifier) > 0;
    }

    // Makes `application` frontmost and notifies, as a window manager switching windows would.
    void makeFrontmost(const RunningApplication& application)
    {
        frontmost = application;
        if (m_handler)
            m_handler(application);
    }
    bool hasActivationHandler() const { return static_cast<bool>(m_handler); }

    std::optional<RunningApplication> frontmost;
    bool observable = true;
    bool activatable = true;
    // activate() brings the application to the front at once; false leaves it to the test.
    bool activateImmediately = true;
    std::set<std::int64_t> terminatedProcesses;
    std::vector<RunningApplication> activationRequests;

private:
    ActivationHandler m_handler;
};

} // namespace Platform::Desktop
