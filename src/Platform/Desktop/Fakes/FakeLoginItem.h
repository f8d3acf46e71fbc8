// FakeLoginItem.h - a login item in memory that records the calls and can be told to fail.
#pragma once

#include "Platform/Desktop/Session/LoginItem.h"

#include <stdexcept>
#include <vector>

namespace Platform::Desktop {

// Keeps the login item's status in a plain field that the two calls change and the test may also
// set directly. Each call is logged first, then either throws or updates the status.
class FakeLoginItem final : public LoginItem {
public:
    enum class Call { registerItem, unregisterItem };

    Status currentStatus = Status::notRegistered;
    bool registerFails = false;
    bool unregisterFails = false;
    std::vector<Call> calls;

    Status status() const override { return currentStatus; }
    void registerItem() override
    {
        calls.push_back(Call::registerItem);
        // Throwing before the assignment leaves the status as it was, while the call stays in the
        // log.
        if (registerFails)
            throw std::runtime_error("login item refused");
        currentStatus = Status::enabled;
    }
    void unregisterItem() override
    {
        calls.push_back(Call::unregisterItem);
        if (unregisterFails)
            throw std::runtime_error("login item refused");
        currentStatus = Status::notRegistered;
    }
};

} // namespace Platform::Desktop
