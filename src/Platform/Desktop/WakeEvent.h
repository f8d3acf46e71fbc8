// WakeEvent.h - an eventfd that wakes a backend thread blocked in poll().
#pragma once

namespace Platform::Desktop {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int fd() const { return m_fd; }
    // Any thread.
    void notify();
    // Called by the woken thread before it looks at its queue.
    void drain();

private:
    int m_fd = -1;
};

} // namespace Platform::Desktop
