// PulseConnection.cpp - threaded main loop, context life cycle and bounded waits.
#include "Platform/Audio/PulseConnection.h"

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Foundation/Invariant.h"

namespace Platform::Audio {

// Runs a libpulse loop on its own thread and keeps at most one context on it. connect() starts the
// context and sleeps in wait(); contextStateChanged() runs on the loop thread, records readiness
// and wakes the sleeper. A failure before the context was ready becomes an exception from
// connect(), a later one goes to m_onLost. The loop lock guards the context, m_wasReady and the
// handler while the loop runs.
PulseConnection::PulseConnection(std::string threadName, std::string clientName)
    : m_threadName(std::move(threadName))
    , m_clientName(std::move(clientName))
{
    m_loop = pa_threaded_mainloop_new();
    TAVRIN_INVARIANT(m_loop != nullptr, "PulseConnection: cannot create the main loop");
    pa_threaded_mainloop_set_name(m_loop, m_threadName.c_str());
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        // The destructor does not run for a constructor that throws, so the loop is freed here.
        pa_threaded_mainloop_free(m_loop);
        throw AudioBackendError(
            AudioBackendError::Kind::serverUnavailable, "The audio system could not start its client thread.");
    }
}

PulseConnection::~PulseConnection()
{
    TAVRIN_INVARIANT(!isLoopThread(), "PulseConnection: destroyed on its own thread");
    pa_threaded_mainloop_lock(m_loop);
    releaseContext();
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the loop thread, so the lock must be free by now: that thread may need it to finish.
    // For the same reason this cannot run on the loop thread itself.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseConnection::Lock::Lock(PulseConnection& connection)
    : m_loop(connection.m_loop)
    , m_locked(!connection.isLoopThread())
{
    if (m_locked)
        pa_threaded_mainloop_lock(m_loop);
}

PulseConnection::Lock::~Lock()
{
    if (m_locked)
        pa_threaded_mainloop_unlock(m_loop);
}

bool PulseConnection::isLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop) != 0; }

void PulseConnection::releaseContext()
{
    if (!m_context)
        return;
    // Disconnecting moves the context to TERMINATED. With the callback still set and m_wasReady
    // true, a deliberate release would be reported as a loss.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_wasReady = false;
}

void PulseConnection::contextStateChanged(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY)
        self->m_wasReady = true;
    if (!PA_CONTEXT_IS_GOOD(state) && self->m_wasReady) {
        // Cleared before the handler runs, so each ready period reports at most one loss.
        self->m_wasReady = false;
        if (self->m_onLost)
            self->m_onLost();
    }
    // Sent on every change, ready or not, because the waiter in connect() checks the state itself.
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

bool PulseConnection::isReady() const { return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY; }

std::string PulseConnection::lastError() const
{
    return m_context ? pa_strerror(pa_context_errno(m_context)) : "no connection";
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(m_loop, 0); }

void PulseConnection::connect(std::chrono::milliseconds timeout)
{
    if (isReady())
        return;
    // A failed or terminated context cannot connect again, so anything but a ready one is
    // replaced. A ready one was kept above, which lets a stream restart without reconnecting.
    releaseContext();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), m_clientName.c_str());
    if (!m_context)
        throw AudioBackendError(
            AudioBackendError::Kind::serverUnavailable, "The audio system could not create a connection.");
    pa_context_set_state_callback(m_context, &PulseConnection::contextStateChanged, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Read first, since releaseContext() drops the context that holds the error.
        const std::string reason = lastError();
        releaseContext();
        throw AudioBackendError(
            AudioBackendError::Kind::serverUnavailable, "The audio server is not available (" + reason + ").");
    }
    const bool settled = wait(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            // The steps between connecting and ready also count as good, so they keep the wait
            // going; only ready or a failure ends it.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeout);
    if (!settled) {
        releaseContext();
        throw AudioBackendError(AudioBackendError::Kind::timedOut, "The audio server did not answer in time.");
    }
    if (!isReady()) {
        const std::string reason = lastError();
        releaseContext();
        throw AudioBackendError(
            AudioBackendError::Kind::serverUnavailable, "The audio server is not available (" + reason + ").");
    }
}

namespace {
    // Lives on the stack of wait(), which frees the timer before returning, so the timer's pointer
    // to it stays valid.
    struct WaitDeadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    };

    void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        auto* deadline = static_cast<WaitDeadline*>(userdata);
        deadline->passed = true;
        // Without this signal a waiter that no other callback wakes would sleep past its deadline.
        pa_threaded_mainloop_signal(deadline->loop, 0);
    }
} // namespace

bool PulseConnection::wait(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Sleeping on the loop thread would stop the very callbacks that could make the condition
    // true.
    TAVRIN_INVARIANT(!isLoopThread(), "PulseConnection::wait on the loop thread");
    if (done())
        return true;
    WaitDeadline deadline { m_loop };
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* event = api->time_new(api, &when, &deadlinePassed, &deadline);
    // A signal says only that something changed, so the condition is tested again after each
    // wake-up. It runs with the lock held, as the sleep takes the lock again before returning.
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_loop);
    // Still under the lock: the deadline's callback cannot be running now.
    api->time_free(event);
    // Asked once more instead of returning the timer's flag: a condition met just as the deadline
    // passed counts as success.
    return done();
}

} // namespace Platform::Audio
