// UinputKeyInjector.h - synthetic key events from a virtual keyboard (/dev/uinput, libevdev).
//
// Works in any session, Wayland included, when the user may write /dev/uinput. Keys are sent by
// position (evdev codes), as a physical keyboard would. The device is created on construction,
// since compositors take a moment to adopt a new keyboard; keep one injector for the process.
#pragma once

#include "Platform/Desktop/Paste/KeyInjector.h"

#include <string>

struct libevdev;
struct libevdev_uinput;

namespace Platform::Desktop {

class UinputKeyInjector final : public KeyInjector {
public:
    explicit UinputKeyInjector(std::string uinputPath = "/dev/uinput");
    ~UinputKeyInjector() override;
    UinputKeyInjector(const UinputKeyInjector&) = delete;
    UinputKeyInjector& operator=(const UinputKeyInjector&) = delete;

    bool isReady() const { return m_uinput != nullptr; }
    bool postKey(VirtualKey key, KeyDirection direction) override;

    // True when the path can be opened for writing.
    static bool canWrite(const std::string& uinputPath = "/dev/uinput");

private:
    libevdev* m_device = nullptr;
    libevdev_uinput* m_uinput = nullptr;
    int m_fd = -1;
};

} // namespace Platform::Desktop
