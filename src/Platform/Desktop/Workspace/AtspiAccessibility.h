// AtspiAccessibility.h - the focused element of another application through AT-SPI2 (libatspi).
//
// AT-SPI has no "focused element of an application" query: the backend walks the application's
// visible tree for the element with the focused state, every call bounded by the time-out and the
// whole walk by the same deadline. AT-SPI roles are mapped to the role vocabulary of
// Accessibility.h. Calls block the calling thread; use it from one thread only (libatspi is not
// thread-safe). Applications must have accessibility enabled on the session's accessibility bus.
#pragma once

#include "Platform/Desktop/Workspace/Accessibility.h"

namespace Platform::Desktop {

class AtspiAccessibility final : public Accessibility {
public:
    std::optional<FocusedElement> focusedElement(
        std::int64_t processIdentifier, Platform::Async::Duration timeout = defaultTimeout) override;
    // Looks for the application with an active window (the toolkit's own notion, which holds on
    // Wayland too) and the focused element in it.
    std::optional<FocusedApplication> focusedApplication(Platform::Async::Duration timeout = defaultTimeout) override;

    // Maps an AT-SPI role (AtspiRole value) and the element's multi-line state to our vocabulary.
    static std::string roleName(int atspiRole, bool multiLine);
};

} // namespace Platform::Desktop
