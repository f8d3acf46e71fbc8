// WaylandWorkspace.h - the workspace of a Wayland session, where clients cannot see or activate
// other applications' windows: no frontmost application, no notifications, no activation. Pastes
// then go to whichever window has the focus.
#pragma once

#include "Platform/Desktop/Workspace/Workspace.h"

namespace Platform::Desktop {

class WaylandWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    void setOnActivation(ActivationHandler) override { }
    bool canObserveActivation() const override { return false; }
    bool canActivate() const override { return false; }
    bool activate(const RunningApplication&) override { return false; }
    bool isTerminated(const RunningApplication& application) override;
};

} // namespace Platform::Desktop
