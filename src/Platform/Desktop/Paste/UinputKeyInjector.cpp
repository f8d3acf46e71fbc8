// UinputKeyInjector.cpp - a libevdev uinput keyboard.
#include "Platform/Desktop/Paste/UinputKeyInjector.h"

#include "Platform/Desktop/Keys/Keyboard.h"
#include "Platform/Foundation/Logger.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <fcntl.h>
#include <unistd.h>

namespace Platform::Desktop {

bool UinputKeyInjector::canWrite(const std::string& uinputPath)
{
    const int fd = ::open(uinputPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

UinputKeyInjector::UinputKeyInjector(std::string uinputPath)
{
    m_fd = ::open(uinputPath.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        Platform::Foundation::Logger("org.tavrin.desktop", "Input")
            .warning("cannot open the uinput device; keys cannot be posted");
        return;
    }
    m_device = libevdev_new();
    libevdev_set_name(m_device, "Tavrin virtual keyboard");
    libevdev_enable_event_type(m_device, EV_KEY);
    for (VirtualKey key : Keyboard::mappedKeys())
        libevdev_enable_event_code(m_device, EV_KEY, *Keyboard::evdevCode(key), nullptr);
    if (libevdev_uinput_create_from_device(m_device, m_fd, &m_uinput) < 0) {
        Platform::Foundation::Logger("org.tavrin.desktop", "Input").warning("cannot create the virtual keyboard");
        m_uinput = nullptr;
    }
}

UinputKeyInjector::~UinputKeyInjector()
{
    if (m_uinput)
        libevdev_uinput_destroy(m_uinput);
    if (m_device)
        libevdev_free(m_device);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UinputKeyInjector::postKey(VirtualKey key, KeyDirection direction)
{
    const std::optional<std::uint16_t> code = Keyboard::evdevCode(key);
    if (!code || !m_uinput)
        return false;
    return libevdev_uinput_write_event(m_uinput, EV_KEY, *code, direction == KeyDirection::down ? 1 : 0) == 0
        && libevdev_uinput_write_event(m_uinput, EV_SYN, SYN_REPORT, 0) == 0;
}

} // namespace Platform::Desktop
