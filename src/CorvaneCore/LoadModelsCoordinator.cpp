// LoadModelsCoordinator.cpp - one in-flight load shared by every caller.
#include "CorvaneCore/LoadModelsCoordinator.h"

#include "Platform/Async/OneShot.h"

#include <exception>
#include <vector>

namespace CorvaneCore {

using Platform::Async::OneShot;
using Platform::Async::Task;

// One load in progress. run() adds a waiter for each caller, and runInflightLoad settles them all
// with the same outcome.
struct LoadModelsCoordinator::Inflight {
    std::vector<OneShot<void>> waiters;
};

struct LoadModelsCoordinator::State {
    std::shared_ptr<Inflight> inflightLoad;
};

namespace {

    template <class InflightType, class StateType>
    Task<void> runInflightLoad(std::shared_ptr<StateType> state, std::shared_ptr<InflightType> inflight,
        LoadModelsCoordinator::Operation operation)
    {
        std::exception_ptr failure;
        try {
            // Called inside the try, so an operation that throws before it returns a task reaches
            // the waiters like a failure during the load.
            Task<void> work = operation();
            co_await work;
        } catch (...) {
            failure = std::current_exception();
        }
        // Cleared before the waiters are told, so a caller that runs again on waking starts a new
        // load instead of joining a finished one. The comparison leaves a different, newer load in
        // place.
        if (state->inflightLoad == inflight)
            state->inflightLoad = nullptr;
        std::vector<OneShot<void>> waiters = std::move(inflight->waiters);
        for (const auto& waiter : waiters) {
            if (failure)
                waiter.fail(failure);
            else
                waiter.complete();
        }
    }

} // namespace

LoadModelsCoordinator::LoadModelsCoordinator(Platform::Async::MainLoop& loop)
    : m_loop(loop)
    , m_state(std::make_shared<State>())
{
}

bool LoadModelsCoordinator::isRunning() const { return m_state->inflightLoad != nullptr; }

Task<void> LoadModelsCoordinator::run(Operation operation)
{
    OneShot<void> done;
    if (std::shared_ptr<Inflight> running = m_state->inflightLoad) {
        // The later caller's operation is not run; it shares the outcome of the running load,
        // error included.
        running->waiters.push_back(done);
    } else {
        auto inflight = std::make_shared<Inflight>();
        inflight->waiters.push_back(done);
        m_state->inflightLoad = inflight;
        // The waiter and inflightLoad are set before the start, so a load that ends at once finds
        // both. The task holds its own share of the state and does not need the coordinator to
        // finish.
        Platform::Async::startTask(m_loop, runInflightLoad(m_state, inflight, std::move(operation)));
    }
    co_await done;
}

} // namespace CorvaneCore
