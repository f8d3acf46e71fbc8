// Observable.h - a property that tells one observer when its value changes.
//
// set() stores the value and calls the change callback only when the new value differs from the old one
// (by ==), after storing it, so the callback reads the new value. Confined to one thread (usually the main
// thread), like the object that owns it; not locked.
#pragma once

#include <functional>
#include <utility>

namespace Platform::Async {

template <class T> class Observable {
public:
    using Callback = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial)
        : m_value(std::move(initial))
    {
    }

    const T& value() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // Stores `value`; true (after calling the callback) when it changed the property.
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_value = std::move(value);
        // A copy: the callback may replace itself.
        if (Callback callback = m_onChange)
            callback(m_value);
        return true;
    }

    // Kept until replaced; empty to stop observing. Not called for the current value.
    void setOnChange(Callback callback) { m_onChange = std::move(callback); }

private:
    T m_value {};
    Callback m_onChange;
};

} // namespace Platform::Async
