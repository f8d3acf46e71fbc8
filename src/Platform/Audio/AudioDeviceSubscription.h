// AudioDeviceSubscription.h - keeps a device-change callback registered while it lives.
//
// Move-only. Destroying it (or reset()) unregisters: once that returns, the callback is not running
// and will not run again. It may be destroyed on any thread, also inside the callback itself.
#pragma once

#include <functional>
#include <utility>

namespace Platform::Audio {

class AudioDeviceSubscription {
public:
    AudioDeviceSubscription() = default;
    explicit AudioDeviceSubscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    AudioDeviceSubscription(AudioDeviceSubscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, nullptr))
    {
    }
    AudioDeviceSubscription& operator=(AudioDeviceSubscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    ~AudioDeviceSubscription() { reset(); }

    void reset()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

} // namespace Platform::Audio
