// OneShot.h - a completion that several sides race to deliver; the first wins, later ones are ignored.
//
// Copies share one state. complete() and fail() may be called from any thread, also before the task awaits;
// the decision is taken under a lock and the awaiting task is resumed on its loop, exactly once. One task
// awaits it (`T v = co_await shot;`, which rethrows a failure). Cancelling the awaiting task does not end
// the wait: the sides decide.
#pragma once

#include "Platform/Async/Task.h"

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <type_traits>
#include <variant>

namespace Platform::Async {

namespace detail {
    // The value a OneShot<void> stores: distinct from the variant's "not yet decided" monostate.
    struct OneShotDone { };
} // namespace detail

template <class T> class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, detail::OneShotDone, T>;

    struct State {
        std::mutex mutex;
        std::variant<std::monostate, Stored, std::exception_ptr> outcome;
        std::shared_ptr<detail::Wakeup> waiter;

        bool deliver(std::variant<std::monostate, Stored, std::exception_ptr> value)
        {
            std::shared_ptr<detail::Wakeup> wakeup;
            {
                std::lock_guard lock(mutex);
                if (outcome.index() != 0)
                    return false;
                outcome = std::move(value);
                wakeup = std::move(waiter);
                waiter = nullptr;
            }
            if (wakeup)
                wakeup->schedule();
            return true;
        }
    };

public:
    OneShot()
        : m_state(std::make_shared<State>())
    {
    }

    // Delivers the value; true when this was the first outcome. Any thread.
    template <class U = T>
    requires(!std::is_void_v<U>) bool complete(Stored value) const { return m_state->deliver(std::move(value)); }
    template <class U = T>
    requires std::is_void_v<U>
    bool complete() const { return m_state->deliver(Stored {}); }
    // Delivers a failure that the awaiting task rethrows; true when this was the first outcome. Any thread.
    bool fail(std::exception_ptr error) const { return m_state->deliver(std::move(error)); }
    template <class E> bool fail(E error) const { return fail(std::make_exception_ptr(std::move(error))); }
    bool isDone() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome.index() != 0;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter()
        {
            if (m_wakeup) {
                // The frame is destroyed while waiting: later outcomes must not resume it.
                std::lock_guard lock(m_state->mutex);
                if (m_state->waiter == m_wakeup)
                    m_state->waiter = nullptr;
                m_wakeup->disarm();
            }
        }

        bool await_ready() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->outcome.index() != 0;
        }
        template <detail::TaskPromiseType Promise> bool await_suspend(std::coroutine_handle<Promise> frame)
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->outcome.index() != 0)
                return false;
            m_wakeup = detail::Wakeup::make(frame.promise().context(), frame);
            m_state->waiter = m_wakeup;
            return true;
        }
        T await_resume()
        {
            m_wakeup = nullptr;
            std::variant<std::monostate, Stored, std::exception_ptr> outcome;
            {
                std::lock_guard lock(m_state->mutex);
                outcome = std::move(m_state->outcome);
                // Leave it decided so that later sides still lose.
                m_state->outcome = std::make_exception_ptr(std::logic_error("OneShot: outcome already taken"));
            }
            if (auto* error = std::get_if<std::exception_ptr>(&outcome))
                std::rethrow_exception(*error);
            if constexpr (!std::is_void_v<T>)
                return std::move(std::get<Stored>(outcome));
        }

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<detail::Wakeup> m_wakeup;
    };

    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace Platform::Async
