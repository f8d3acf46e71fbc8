// Settled.h - awaiting a task for its outcome, value or exception, so the failure can be classified (and
// awaited on) outside a catch handler: `auto outcome = co_await settled(std::move(task));`.
//
// C++ forbids co_await inside a handler, so code that must await something after a failure would otherwise
// catch into an exception_ptr by hand. A Settled<T> holds either the task's value or its exception;
// errorAs<E>() classifies it without rethrowing into the caller.
#pragma once

#include "Platform/Async/Task.h"
#include "Platform/Foundation/Invariant.h"

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace Platform::Async {

template <class T> class Settled {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    // A value (for T = void: success).
    template <class... Args> static Settled fromValue(Args&&... args)
    {
        return Settled(std::in_place_index<0>, std::forward<Args>(args)...);
    }
    // A failure; `error` is not null.
    static Settled fromError(std::exception_ptr error)
    {
        TAVRIN_INVARIANT(error != nullptr, "Settled::fromError: no exception");
        return Settled(std::in_place_index<1>, std::move(error));
    }

    bool hasValue() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    // The exception, null when there is a value.
    std::exception_ptr error() const { return hasValue() ? nullptr : std::get<1>(m_outcome); }

    // The value; rethrows the exception when there is none.
    std::add_lvalue_reference_t<Stored> value()
    {
        rethrowIfFailed();
        return std::get<0>(m_outcome);
    }
    // Rethrows the exception, if any (after the caller's cleanup, to let the failure propagate unchanged).
    void rethrowIfFailed() const
    {
        if (!hasValue())
            std::rethrow_exception(std::get<1>(m_outcome));
    }

    // The exception as `E` (or a type derived from it); null when there is a value or the exception is of
    // another type. The pointer lives as long as this Settled (or a copy of its error()).
    template <class E> const E* errorAs() const
    {
        if (hasValue())
            return nullptr;
        try {
            std::rethrow_exception(std::get<1>(m_outcome));
        } catch (const E& error) {
            return &error;
        } catch (...) {
            return nullptr;
        }
    }

private:
    template <std::size_t Index, class... Args>
    explicit Settled(std::in_place_index_t<Index> index, Args&&... args)
        : m_outcome(index, std::forward<Args>(args)...)
    {
    }

    std::variant<Stored, std::exception_ptr> m_outcome;
};

// Awaits `task` in the awaiting task (same loop, cancellation and owner) and gives its outcome; never throws
// what the task throws.
template <class T> Task<Settled<T>> settled(Task<T> task)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return Settled<void>::fromValue();
        } else {
            T value = co_await task;
            co_return Settled<T>::fromValue(std::move(value));
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return Settled<T>::fromError(std::move(error));
}

} // namespace Platform::Async
