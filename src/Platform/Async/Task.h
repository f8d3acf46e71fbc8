// Task.h - the coroutine type of the system's asynchronous code, and how to start one on a loop.
//
// A Task<T> is lazy: it runs only when awaited by another task (`T v = co_await child();`, exceptions
// propagate) or when started as a task of its own with startTask(), which posts its first step to the loop
// and returns a TaskHandle. Every step of a task runs on its loop's thread: awaitables completed on other
// threads post the resumption. A task started with an owner holds it weakly: before each resumption the
// owner is locked (and held until the next suspension); when it is gone the task ends there, its frames
// destroyed without running further. An uncaught exception of a started task is logged and dropped.
//
// Under g++ 12, keep co_await out of expressions with temporaries (`auto t = co_await x; f(t);`) and take
// coroutine parameters by value.
#pragma once

#include "Platform/Async/TaskHandle.h"
#include "Platform/Foundation/Invariant.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Platform::Async {

template <class T = void> class Task;

namespace detail {

    void reportUncaughtException(std::exception_ptr error);

    class PromiseBase {
    public:
        const std::shared_ptr<TaskContext>& context() const { return m_context; }
        void setContext(std::shared_ptr<TaskContext> context) { m_context = std::move(context); }
        void setContinuation(std::coroutine_handle<> continuation) { m_continuation = continuation; }
        std::exception_ptr exception() const { return m_exception; }

        std::suspend_always initial_suspend() noexcept { return {}; }

        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            template <class Promise>
            std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) noexcept
            {
                PromiseBase& promise = frame.promise();
                if (promise.m_continuation)
                    return promise.m_continuation;
                // A started task: it owns its frame.
                std::shared_ptr<TaskContext> context = promise.m_context;
                if (promise.m_exception)
                    reportUncaughtException(promise.m_exception);
                context->rootFinished();
                frame.destroy();
                return std::noop_coroutine();
            }
            void await_resume() noexcept { }
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void unhandled_exception() noexcept { m_exception = std::current_exception(); }

    private:
        std::shared_ptr<TaskContext> m_context;
        std::coroutine_handle<> m_continuation;
        std::exception_ptr m_exception;
    };

    template <class T> class TaskPromise : public PromiseBase {
    public:
        Task<T> get_return_object() noexcept;
        template <class U>
        requires std::is_convertible_v<U&&, T>
        void return_value(U&& value) { m_value.emplace(std::forward<U>(value)); }
        T takeValue() { return std::move(*m_value); }

    private:
        std::optional<T> m_value;
    };

    template <> class TaskPromise<void> : public PromiseBase {
    public:
        Task<void> get_return_object() noexcept;
        void return_void() noexcept { }
        void takeValue() { }
    };

    // Every awaitable of this library needs the awaiting task's context.
    template <class Promise>
    concept TaskPromiseType = std::is_base_of_v<PromiseBase, Promise>;

} // namespace detail

template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle frame) noexcept
        : m_frame(frame)
    {
    }
    Task(Task&& other) noexcept
        : m_frame(std::exchange(other.m_frame, nullptr))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            if (m_frame)
                m_frame.destroy();
            m_frame = std::exchange(other.m_frame, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (m_frame)
            m_frame.destroy();
    }

    // Awaiting runs the child in the awaiting task (same loop, cancellation and owner).
    bool await_ready() const noexcept { return false; }
    template <detail::TaskPromiseType Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept
    {
        TAVRIN_INVARIANT(m_frame && !m_frame.done(), "Task: awaited twice or after being moved from");
        m_frame.promise().setContext(parent.promise().context());
        m_frame.promise().setContinuation(parent);
        return m_frame;
    }
    T await_resume()
    {
        promise_type& promise = m_frame.promise();
        if (promise.exception())
            std::rethrow_exception(promise.exception());
        return promise.takeValue();
    }

    // Gives up ownership of the frame (startTask).
    Handle release() noexcept { return std::exchange(m_frame, nullptr); }

private:
    Handle m_frame;
};

namespace detail {

    template <class T> Task<T> TaskPromise<T>::get_return_object() noexcept
    {
        return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
    }

    inline Task<void> TaskPromise<void>::get_return_object() noexcept
    {
        return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
    }

    template <class T> TaskHandle startWithContext(std::shared_ptr<TaskContext> context, Task<T> task)
    {
        auto frame = task.release();
        frame.promise().setContext(context);
        context->setRoot(frame);
        Wakeup::make(context, frame)->schedule();
        return TaskHandle(std::move(context));
    }

} // namespace detail

// Starts `task` on `loop`: its first step is posted, so this returns before the task runs. Any thread; the
// loop must outlive the task.
template <class T> TaskHandle startTask(MainLoop& loop, Task<T> task)
{
    return detail::startWithContext(
        std::make_shared<TaskContext>(loop, TaskContext::OwnerMode::none, std::weak_ptr<const void>()),
        std::move(task));
}

// Same, holding `owner` weakly: the task ends at its next resumption after the owner is gone (also before
// its first step).
template <class T> TaskHandle startTask(MainLoop& loop, std::weak_ptr<const void> owner, Task<T> task)
{
    return detail::startWithContext(
        std::make_shared<TaskContext>(loop, TaskContext::OwnerMode::weak, std::move(owner)), std::move(task));
}

namespace detail {

    struct CurrentTaskAwaiter {
        TaskHandle handle;
        bool await_ready() const noexcept { return false; }
        template <TaskPromiseType Promise> bool await_suspend(std::coroutine_handle<Promise> frame) noexcept
        {
            handle = TaskHandle(frame.promise().context());
            return false;
        }
        TaskHandle await_resume() noexcept { return std::move(handle); }
    };

} // namespace detail

// `TaskHandle self = co_await currentTask();` gives the running task's handle without suspending;
// `self.isCancelled()` then tells whether stop was requested.
inline detail::CurrentTaskAwaiter currentTask() { return {}; }

} // namespace Platform::Async
