// LoadModelsCoordinator.h - lets only one download-and-load run at a time: callers that arrive while one
// runs wait for it and share its outcome.
//
// The operation runs as a task of its own on the loop, so it finishes even when every caller waiting for
// it is cancelled. Main thread; the loop must outlive the running operation.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Task.h"

#include <functional>
#include <memory>

namespace CorvaneCore {

class LoadModelsCoordinator {
public:
    using Operation = std::function<Platform::Async::Task<void>()>;

    explicit LoadModelsCoordinator(Platform::Async::MainLoop& loop);

    // Returns when `operation`, or the one already running (then `operation` is dropped unstarted), has
    // finished; rethrows its failure.
    Platform::Async::Task<void> run(Operation operation);

    bool isRunning() const;

private:
    struct Inflight;
    struct State;

    Platform::Async::MainLoop& m_loop;
    // Shared with the running operation's task, which may outlive this object.
    std::shared_ptr<State> m_state;
};

} // namespace CorvaneCore
