// StopOnCancel.h - carries a task's cancellation to the blocking work it offloads.
//
// Work handed to another thread (a network stage, a transfer) checks a std::stop_token; this links that
// token to the cancellation of the task that waits for the work. A default token is never cancelled.
#pragma once

#include "Platform/Async/TaskContext.h"

#include <memory>
#include <stop_token>

namespace Platform::Async {

// While it lasts, cancelling the task of `context` requests stop of a source whose token work on another
// thread checks (at once when the task is already cancelled). Made and destroyed on the task's loop,
// around one await that sets no cancel hook of its own.
class StopOnCancel {
public:
    explicit StopOnCancel(std::shared_ptr<TaskContext> context)
        : m_context(std::move(context))
    {
        if (m_context && !m_context->setCancelHook([source = m_source] { source->request_stop(); }))
            m_source->request_stop();
    }
    ~StopOnCancel()
    {
        if (m_context)
            m_context->clearCancelHook();
    }
    StopOnCancel(const StopOnCancel&) = delete;
    StopOnCancel& operator=(const StopOnCancel&) = delete;

    std::stop_token token() const { return m_source->get_token(); }

private:
    std::shared_ptr<std::stop_source> m_source = std::make_shared<std::stop_source>();
    std::shared_ptr<TaskContext> m_context;
};

} // namespace Platform::Async
