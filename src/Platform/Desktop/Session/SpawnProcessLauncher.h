// SpawnProcessLauncher.h - ProcessLauncher over posix_spawnp, output to /dev/null.
//
// The children are reaped as they exit, so none lingers as a zombie: a labelled thread, started with the
// first launch, watches a process descriptor (pidfd) of each child. Destroying the launcher stops that
// thread without waiting for the programs; children still running then are left to the system.
#pragma once

#include "Platform/Async/FdWatchingThread.h"
#include "Platform/Desktop/Session/ProcessLauncher.h"

#include <memory>

namespace Platform::Desktop {

class SpawnProcessLauncher final : public ProcessLauncher {
public:
    SpawnProcessLauncher();
    ~SpawnProcessLauncher() override;

    bool launch(const std::vector<std::string>& arguments) override;

    // Children started and not yet reaped. Any thread.
    std::size_t runningChildren() const;

private:
    struct Children;

    std::shared_ptr<Children> m_children;
    Platform::Async::FdWatchingThread m_reaper;
};

} // namespace Platform::Desktop
