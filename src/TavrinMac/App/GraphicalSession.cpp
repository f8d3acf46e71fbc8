// GraphicalSession.cpp - the platform choice.
#include "TavrinMac/App/GraphicalSession.h"

#include <cstdlib>

namespace TavrinMac::GraphicalSession {

namespace {

    std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    }

    bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

Environment Environment::fromProcess()
{
    return { variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY") };
}

std::optional<std::string> platform(const Environment& environment)
{
    if (isSet(environment.qtPlatform)) {
        // The user's choice, unless it names a display server that is not there.
        const std::string& chosen = *environment.qtPlatform;
        if (chosen.starts_with("xcb") && !isSet(environment.display))
            return std::nullopt;
        if (chosen.starts_with("wayland") && !isSet(environment.waylandDisplay))
            return std::nullopt;
        return chosen;
    }
    if (isSet(environment.display))
        return "xcb";
    if (isSet(environment.waylandDisplay))
        return "wayland";
    return std::nullopt;
}

} // namespace TavrinMac::GraphicalSession
