// WakeEvent.cpp - eventfd wrapper.
#include "Platform/Desktop/WakeEvent.h"

#include "Platform/Foundation/Invariant.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Platform::Desktop {

WakeEvent::WakeEvent()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    TAVRIN_INVARIANT(m_fd >= 0, "WakeEvent: eventfd failed");
}

WakeEvent::~WakeEvent() { ::close(m_fd); }

void WakeEvent::notify()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof one);
}

void WakeEvent::drain()
{
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(m_fd, &value, sizeof value);
}

} // namespace Platform::Desktop
