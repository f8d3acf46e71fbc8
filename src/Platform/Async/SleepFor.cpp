#include "Platform/Async/SleepFor.h"

#include "Platform/Foundation/Invariant.h"

namespace Platform::Async {

SleepAwaiter::~SleepAwaiter()
{
    // The frame is being destroyed while asleep (its owner went away): nothing may resume it any more.
    if (m_wakeup) {
        m_wakeup->disarm();
        release();
    }
}

bool SleepAwaiter::suspend(const std::shared_ptr<TaskContext>& context, std::coroutine_handle<> frame)
{
    TAVRIN_INVARIANT(&context->loop() == &m_loop, "sleepFor: the loop is not the task's loop");
    if (context->isCancelled())
        return false;
    m_wakeup = detail::Wakeup::make(context, frame);
    m_elapsed = std::make_shared<Elapsed>();
    m_timer = m_loop.postAfter(m_delay, [wakeup = m_wakeup, elapsed = m_elapsed] {
        elapsed->value = true;
        wakeup->fire();
    });
    if (!context->setCancelHook([wakeup = m_wakeup] { wakeup->schedule(); }))
        m_wakeup->schedule(); // cancelled in between: wake at once
    return true;
}

bool SleepAwaiter::await_resume() noexcept
{
    if (!m_wakeup)
        return false; // cancelled before sleeping
    bool elapsed = m_elapsed->value;
    release();
    return elapsed;
}

void SleepAwaiter::release()
{
    m_wakeup->context()->clearCancelHook();
    if (m_timer && !m_elapsed->value)
        m_loop.cancel(*m_timer);
    m_timer.reset();
    m_wakeup.reset();
}

} // namespace Platform::Async
