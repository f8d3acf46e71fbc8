// QtMainLoop.cpp - posts through Qt's queued invocations; timers on the continuous clock behind one QTimer.
#include "Platform/AsyncQt/QtMainLoop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace Platform::Async {

QtMainLoop::QtMainLoop()
    : m_mainThread(std::this_thread::get_id())
    , m_context(std::make_unique<QObject>())
{
    m_timer = new QTimer(m_context.get());
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { runDueTimers(); });
}

QtMainLoop::~QtMainLoop()
{
    // Deleting the context drops every queued invocation aimed at it.
    m_context.reset();
}

void QtMainLoop::post(std::function<void()> function)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(function), Qt::QueuedConnection);
}

TimerId QtMainLoop::postAfter(Duration delay, std::function<void()> function)
{
    const Duration due = SystemClocks::shared().continuousNow() + std::max(delay, Duration::zero());
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t sequence = m_nextSequence++;
        id = TimerId { sequence };
        m_timers.emplace(std::make_pair(due, sequence), std::make_pair(id, std::move(function)));
    }
    if (isMainThread())
        rearm();
    else
        QMetaObject::invokeMethod(
            m_context.get(), [this] { rearm(); }, Qt::QueuedConnection);
    return id;
}

void QtMainLoop::cancel(TimerId timer)
{
    std::lock_guard lock(m_mutex);
    for (auto entry = m_timers.begin(); entry != m_timers.end(); ++entry) {
        if (entry->second.first == timer) {
            m_timers.erase(entry);
            return;
        }
    }
}

bool QtMainLoop::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

const Clocks& QtMainLoop::clocks() const { return SystemClocks::shared(); }

void QtMainLoop::runDueTimers()
{
    // One due timer per step, so timers cancelled or added by a running one are honoured.
    for (;;) {
        std::function<void()> function;
        {
            std::lock_guard lock(m_mutex);
            if (m_timers.empty() || m_timers.begin()->first.first > SystemClocks::shared().continuousNow())
                break;
            function = std::move(m_timers.begin()->second.second);
            m_timers.erase(m_timers.begin());
        }
        function();
    }
    rearm();
}

void QtMainLoop::rearm()
{
    Duration wait;
    {
        std::lock_guard lock(m_mutex);
        if (m_timers.empty()) {
            m_timer->stop();
            return;
        }
        wait = m_timers.begin()->first.first - SystemClocks::shared().continuousNow();
    }
    wait = std::clamp(wait, Duration::zero(), maximumTimerWait);
    // Round up so the timer never fires just before the due time and spins.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    m_timer->start(std::chrono::milliseconds(milliseconds.count()));
}

} // namespace Platform::Async
