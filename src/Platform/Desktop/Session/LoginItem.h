// LoginItem.h - whether the application starts when the user logs in, and the switch for it.
//
// Main thread only. The calls touch one small file and return at once.
#pragma once

namespace Platform::Desktop {

class LoginItem {
public:
    enum class Status { notRegistered, enabled };

    virtual ~LoginItem() = default;

    // Read afresh at every call.
    virtual Status status() const = 0;
    // Starts the application at login from now on. Throws std::runtime_error (naming the file) when
    // that cannot be recorded.
    virtual void registerItem() = 0;
    // Stops starting it at login; already unregistered is success. Throws std::runtime_error.
    virtual void unregisterItem() = 0;
};

} // namespace Platform::Desktop
