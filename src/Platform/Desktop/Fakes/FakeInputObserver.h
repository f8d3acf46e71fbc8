// FakeInputObserver.h - an InputObserver for tests: the test emits events and sees starts/stops.
#pragma once

#include "Platform/Desktop/Input/InputObserver.h"

namespace Platform::Desktop {

class FakeInputObserver final : public InputObserver {
public:
    bool start(Handler handler) override
    {
        ++starts;
        if (!startSucceeds)
            return false;
        m_handler = std::move(handler);
        return true;
    }
    void stop() override
    {
        if (m_handler)
            ++stops;
        m_handler = nullptr;
    }
    bool isRunning() const override { return static_cast<bool>(m_handler); }

    // Delivers an event as the backend would on the main loop; ignored while stopped.
    void emit(const InputEvent& event)
    {
        if (m_handler)
            m_handler(event);
    }

    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;

private:
    Handler m_handler;
};

} // namespace Platform::Desktop
