// Cancellation.h - how the engine's blocking stages notice that their caller gave up.
//
// A transcription runs its stages on a worker thread; the caller keeps a std::stop_source and the
// stages check its token before each prediction. A default token is never cancelled.
#pragma once

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/TaskContext.h"

#include <memory>
#include <stop_token>

namespace Ventriq {

// Throws Platform::Async::CancellationError when stop has been requested. Any thread.
inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw Platform::Async::CancellationError();
}

// While it lasts, cancelling the task of `context` requests stop of a source whose token work on another
// thread checks (at once when the task is already cancelled). Made and destroyed on the task's loop,
// around one await that sets no cancel hook of its own.
class StopOnCancel {
public:
    explicit StopOnCancel(std::shared_ptr<Platform::Async::TaskContext> context)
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
    std::shared_ptr<Platform::Async::TaskContext> m_context;
};

} // namespace Ventriq
