// TaskHandle.h - a handle to a started task: cancel it, ask whether it was cancelled or is done.
//
// Copyable; handles compare by identity of the task. Dropping a handle does not cancel the task. Any thread.
#pragma once

#include "Platform/Async/TaskContext.h"

#include <memory>

namespace Platform::Async {

class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskContext> context)
        : m_context(std::move(context))
    {
    }

    // Requests stop: sleeps end early, next(receiver) ends the channel, race() cancels its children; the
    // coroutine itself decides when to return. Does nothing on an empty handle or a second call.
    void cancel() const
    {
        if (m_context)
            m_context->cancel();
    }
    bool isCancelled() const { return m_context && m_context->isCancelled(); }
    // True once the coroutine has returned (or was ended because its owner went away).
    bool isDone() const { return m_context && m_context->isDone(); }

    explicit operator bool() const { return m_context != nullptr; }
    friend bool operator==(const TaskHandle& a, const TaskHandle& b) { return a.m_context == b.m_context; }

    // For awaitables built on the task machinery.
    const std::shared_ptr<TaskContext>& context() const { return m_context; }

private:
    std::shared_ptr<TaskContext> m_context;
};

} // namespace Platform::Async
