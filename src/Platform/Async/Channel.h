// Channel.h - an unbounded queue between threads; the consumer awaits it in a task.
//
// `auto [sender, receiver] = makeChannel<T>();` Senders may be copied and used from any thread; yield()
// never blocks. One Receiver consumes with `std::optional<T> v = co_await next(receiver);`, which gives
// nullopt once the channel has ended. finish() ends the channel after the consumer has drained what was
// already sent; cancel() (the consumer's, or the consuming task's cancellation while it waits in next)
// drops the backlog at once. Destroying the Receiver cancels; destroying the last Sender finishes.
// The termination handler (set by the producer side) runs exactly once, on the thread that ended the
// channel, outside the channel's lock: with Finished when the finished channel is drained, with Cancelled
// on cancel. It is how the consumer's departure reaches the producer.
#pragma once

#include "Platform/Async/Task.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Platform::Async {

enum class ChannelTermination { finished, cancelled };

namespace detail {

    template <class T> class ChannelState {
    public:
        using Handler = std::function<void(ChannelTermination)>;

        bool yield(T value)
        {
            std::shared_ptr<Wakeup> waiter;
            {
                std::lock_guard lock(m_mutex);
                if (m_phase != Phase::open)
                    return false;
                m_backlog.push_back(std::move(value));
                waiter = std::exchange(m_waiter, nullptr);
            }
            if (waiter)
                waiter->schedule();
            return true;
        }

        void finish()
        {
            std::shared_ptr<Wakeup> waiter;
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                if (m_phase != Phase::open)
                    return;
                m_phase = Phase::finished;
                waiter = std::exchange(m_waiter, nullptr);
                if (m_backlog.empty())
                    handler = terminateLocked(ChannelTermination::finished);
            }
            if (handler)
                handler(ChannelTermination::finished);
            if (waiter)
                waiter->schedule();
        }

        void cancel()
        {
            std::shared_ptr<Wakeup> waiter;
            Handler handler;
            std::deque<T> dropped;
            {
                std::lock_guard lock(m_mutex);
                if (m_phase == Phase::cancelled)
                    return;
                m_phase = Phase::cancelled;
                dropped.swap(m_backlog);
                waiter = std::exchange(m_waiter, nullptr);
                handler = terminateLocked(ChannelTermination::cancelled);
            }
            if (handler)
                handler(ChannelTermination::cancelled);
            if (waiter)
                waiter->schedule();
        }

        // Takes the next value when there is one; `ended` tells an ended channel from an empty open one.
        // When nothing is ready and `waiter` is given, it is registered (under the same lock) for the next event.
        std::optional<T> poll(bool& ended, const std::shared_ptr<Wakeup>& waiter)
        {
            std::optional<T> value;
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                ended = false;
                if (!m_backlog.empty()) {
                    value.emplace(std::move(m_backlog.front()));
                    m_backlog.pop_front();
                    if (m_backlog.empty() && m_phase == Phase::finished)
                        handler = terminateLocked(ChannelTermination::finished);
                } else if (m_phase != Phase::open) {
                    ended = true;
                } else if (waiter) {
                    m_waiter = waiter;
                }
            }
            if (handler)
                handler(ChannelTermination::finished);
            return value;
        }

        void forgetWaiter(const std::shared_ptr<Wakeup>& waiter)
        {
            std::lock_guard lock(m_mutex);
            if (m_waiter == waiter)
                m_waiter = nullptr;
        }

        void setOnTermination(Handler handler)
        {
            std::optional<ChannelTermination> already;
            {
                std::lock_guard lock(m_mutex);
                if (m_terminated)
                    already = m_termination;
                else
                    m_handler = std::move(handler);
            }
            // Set after the end: run it now, still exactly once.
            if (already && handler)
                handler(*already);
        }

        bool isTerminated() const
        {
            std::lock_guard lock(m_mutex);
            return m_phase != Phase::open;
        }

        void addSender()
        {
            std::lock_guard lock(m_mutex);
            ++m_senders;
        }
        void removeSender()
        {
            bool last;
            {
                std::lock_guard lock(m_mutex);
                last = --m_senders == 0;
            }
            if (last)
                finish();
        }

    private:
        enum class Phase { open, finished, cancelled };

        Handler terminateLocked(ChannelTermination reason)
        {
            if (m_terminated)
                return nullptr;
            m_terminated = true;
            m_termination = reason;
            return std::exchange(m_handler, nullptr);
        }

        mutable std::mutex m_mutex;
        std::deque<T> m_backlog;
        Phase m_phase = Phase::open;
        bool m_terminated = false;
        ChannelTermination m_termination = ChannelTermination::finished;
        Handler m_handler;
        std::shared_ptr<Wakeup> m_waiter;
        std::size_t m_senders = 0;
    };

} // namespace detail

// The producer end. Copyable; any thread.
template <class T> class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        if (m_state)
            m_state->addSender();
    }
    ChannelSender(const ChannelSender& other)
        : ChannelSender(other.m_state)
    {
    }
    ChannelSender(ChannelSender&& other) noexcept
        : m_state(std::exchange(other.m_state, nullptr))
    {
    }
    ChannelSender& operator=(ChannelSender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~ChannelSender()
    {
        if (m_state)
            m_state->removeSender();
    }

    // Queues the value; false (value dropped) once the channel was finished or cancelled.
    bool yield(T value) const { return m_state && m_state->yield(std::move(value)); }
    // Ends the channel once the consumer has taken what is queued. Later calls do nothing.
    void finish() const
    {
        if (m_state)
            m_state->finish();
    }
    // Kept until it runs (once). Set it before handing the receiver out to hear of an early cancel.
    void setOnTermination(std::function<void(ChannelTermination)> handler) const
    {
        if (m_state)
            m_state->setOnTermination(std::move(handler));
    }
    // True once finished or cancelled (further yields are refused).
    bool isTerminated() const { return !m_state || m_state->isTerminated(); }
    explicit operator bool() const { return m_state != nullptr; }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

// The consumer end. Move-only; its owner's task awaits next() on it.
template <class T> class ChannelReceiver {
public:
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    ChannelReceiver(ChannelReceiver&& other) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~ChannelReceiver() { cancel(); }

    // Drops the backlog and ends the channel (the termination handler runs with Cancelled). Any thread.
    void cancel() const
    {
        if (m_state)
            m_state->cancel();
    }
    explicit operator bool() const { return m_state != nullptr; }
    const std::shared_ptr<detail::ChannelState<T>>& state() const { return m_state; }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T> struct ChannelEnds {
    ChannelSender<T> sender;
    ChannelReceiver<T> receiver;
};

template <class T> ChannelEnds<T> makeChannel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return ChannelEnds<T> { ChannelSender<T>(state), ChannelReceiver<T>(state) };
}

// Spelling for declarations: Channel<T>::Sender, Channel<T>::Receiver.
template <class T> struct Channel {
    using Sender = ChannelSender<T>;
    using Receiver = ChannelReceiver<T>;
};

template <class T> class NextAwaiter {
public:
    explicit NextAwaiter(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }
    NextAwaiter(const NextAwaiter&) = delete;
    NextAwaiter& operator=(const NextAwaiter&) = delete;
    ~NextAwaiter()
    {
        if (m_wakeup) {
            // The frame is destroyed while waiting.
            m_state->forgetWaiter(m_wakeup);
            m_wakeup->disarm();
            m_wakeup->context()->clearCancelHook();
        }
    }

    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromiseType Promise> bool await_suspend(std::coroutine_handle<Promise> frame)
    {
        const std::shared_ptr<TaskContext>& context = frame.promise().context();
        if (!m_state)
            return false;
        if (context->isCancelled()) {
            m_state->cancel();
            return false;
        }
        auto wakeup = detail::Wakeup::make(context, frame);
        bool ended = false;
        m_value = m_state->poll(ended, wakeup);
        if (m_value || ended)
            return false;
        m_wakeup = std::move(wakeup);
        if (!context->setCancelHook([state = m_state] { state->cancel(); }))
            m_state->cancel(); // cancelled in between; this wakes us
        return true;
    }
    std::optional<T> await_resume()
    {
        if (m_wakeup) {
            m_wakeup->context()->clearCancelHook();
            m_wakeup = nullptr;
            bool ended = false;
            m_value = m_state->poll(ended, nullptr);
        }
        return std::move(m_value);
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
    std::shared_ptr<detail::Wakeup> m_wakeup;
    std::optional<T> m_value;
};

// `std::optional<T> v = co_await next(receiver);` nullopt when the channel ended (finished and drained, or
// cancelled). Cancelling the awaiting task cancels the channel. Only one task may wait on a receiver.
template <class T> NextAwaiter<T> next(ChannelReceiver<T>& receiver) { return NextAwaiter<T>(receiver.state()); }

} // namespace Platform::Async
