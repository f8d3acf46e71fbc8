// Outcome.h - either a value or the error that kept it from being made.
//
// For operations that report failure as a value instead of throwing (result writers, batches of
// transcriptions). A value type; any thread.
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace Ventriq {

template <class Value> class Outcome {
public:
    static Outcome success(Value value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool isSuccess() const { return std::holds_alternative<Value>(m_storage); }
    // The value; rethrows the error of a failure.
    const Value& value() const
    {
        if (!isSuccess())
            std::rethrow_exception(std::get<std::exception_ptr>(m_storage));
        return std::get<Value>(m_storage);
    }
    // The error of a failure; null for a success.
    std::exception_ptr error() const { return isSuccess() ? nullptr : std::get<std::exception_ptr>(m_storage); }

private:
    explicit Outcome(Value value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    explicit Outcome(std::exception_ptr error)
        : m_storage(std::in_place_index<1>, std::move(error))
    {
    }

    std::variant<Value, std::exception_ptr> m_storage;
};

} // namespace Ventriq
