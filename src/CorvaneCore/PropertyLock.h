// PropertyLock.h - a value guarded by its own lock: every read is a copy taken under the lock.
//
// The storage of each field of TranscriptionResult. Copying a PropertyLock copies the value (under
// the source's lock) and shares the lock object, so copies of a result keep guarding each other's writes.
// modify() is two critical sections: the value is copied out, changed with no lock held and written
// back, so two compound updates of one field must not run at the same time (the later write-back
// wins). Its JSON form is exactly the value's own. Any thread.
#pragma once

#include "CorvaneCore/JsonCoder.h"
#include "CorvaneCore/UnfairLock.h"

#include <memory>
#include <utility>

namespace CorvaneCore {

template <class Value> class PropertyLock {
public:
    explicit PropertyLock(Value wrappedValue = Value {})
        : m_lock(std::make_shared<UnfairLock>())
        , m_value(std::move(wrappedValue))
    {
    }
    PropertyLock(const PropertyLock& other)
        : m_lock(other.m_lock)
        , m_value(other.wrappedValue())
    {
    }
    PropertyLock& operator=(const PropertyLock& other)
    {
        if (this != &other) {
            Value copy = other.wrappedValue();
            m_lock = other.m_lock;
            setWrappedValue(std::move(copy));
        }
        return *this;
    }

    Value wrappedValue() const
    {
        return m_lock->withLock([this] { return m_value; });
    }
    // The previous value is released inside the critical section.
    void setWrappedValue(Value value)
    {
        m_lock->withLock([this, &value] { m_value = std::move(value); });
    }
    // Copies the value out, lets `change` edit the copy with no lock held, writes it back.
    template <class Change> void modify(Change&& change)
    {
        Value copy = wrappedValue();
        std::forward<Change>(change)(copy);
        setWrappedValue(std::move(copy));
    }

    Json toJson() const
    {
        return m_lock->withLock([this] { return JsonCoder<Value>::encode(m_value); });
    }
    static PropertyLock fromJson(const Json& json) { return PropertyLock(JsonCoder<Value>::decode(json)); }

private:
    std::shared_ptr<UnfairLock> m_lock;
    Value m_value;
};

} // namespace CorvaneCore
