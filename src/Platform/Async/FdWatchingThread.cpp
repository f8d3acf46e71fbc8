// FdWatchingThread.cpp - poll() over the body's descriptors and an eventfd for wake and stop.
#include "Platform/Async/FdWatchingThread.h"

#include "Platform/Foundation/Invariant.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform::Async {

FdWatchingThread::FdWatchingThread()
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    TAVRIN_INVARIANT(m_wakeFd >= 0, "FdWatchingThread: eventfd failed");
}

FdWatchingThread::~FdWatchingThread()
{
    stop();
    ::close(m_wakeFd);
}

void FdWatchingThread::start(std::string label, Body body)
{
    stop();
    drain();
    m_stopping.store(false, std::memory_order_release);
    m_thread = LabelledThread(std::move(label), [this, body = std::move(body)] {
        Waiter waiter(*this);
        body(waiter);
    });
}

void FdWatchingThread::wake() { notify(); }

void FdWatchingThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping.store(true, std::memory_order_release);
    notify();
    m_thread.join();
}

void FdWatchingThread::notify()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void FdWatchingThread::drain()
{
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t read = ::read(m_wakeFd, &value, sizeof value);
}

bool FdWatchingThread::Waiter::isStopping() const { return m_owner.m_stopping.load(std::memory_order_acquire); }

bool FdWatchingThread::Waiter::wait(std::span<pollfd> fds)
{
    if (isStopping())
        return false;
    m_all.assign(fds.begin(), fds.end());
    m_all.push_back({ m_owner.m_wakeFd, POLLIN, 0 });
    int ready = 0;
    do
        ready = ::poll(m_all.data(), m_all.size(), -1);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return false;
    for (std::size_t i = 0; i < fds.size(); ++i)
        fds[i].revents = m_all[i].revents;
    if (m_all.back().revents & POLLIN) {
        if (isStopping())
            return false;
        m_owner.drain();
    }
    return !isStopping();
}

} // namespace Platform::Async
