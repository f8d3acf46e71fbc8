// ThrownBy.h - the exception an action throws, for tests that look inside it.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

namespace Tavrin::Testing {

// The exception of type Error that `action` throws; a test failure when it throws another or nothing.
template <class Error> Error thrownBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

} // namespace Tavrin::Testing
