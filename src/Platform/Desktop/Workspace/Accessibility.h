// Accessibility.h - what kind of control has the keyboard focus in another application.
//
// Roles use the vocabulary the paste code classifies by: "AXTextField", "AXComboBox",
// "AXSearchField", "AXTextArea"; other roles come through under the backend's own name.
#pragma once

#include "Platform/Async/Clocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Desktop {

namespace ElementRole {
    inline constexpr std::string_view textField = "AXTextField";
    inline constexpr std::string_view comboBox = "AXComboBox";
    inline constexpr std::string_view searchField = "AXSearchField";
    inline constexpr std::string_view textArea = "AXTextArea";
} // namespace ElementRole

struct FocusedElement {
    std::string role;
    // The element's value can be set (an editable text).
    bool valueSettable = false;

    friend bool operator==(const FocusedElement&, const FocusedElement&) = default;
};

// The application holding the keyboard focus, for sessions where the window system will not say.
struct FocusedApplication {
    std::int64_t processIdentifier = 0;
    // The application's name on the accessibility bus (often its executable's name).
    std::string name;
    // "GTK", "Qt", ...; empty when not told.
    std::string toolkit;
    // A terminal emulator: by its name, or its focused element is a terminal.
    bool isTerminal = false;
    FocusedElement element;

    friend bool operator==(const FocusedApplication&, const FocusedApplication&) = default;
};

class Accessibility {
public:
    static constexpr Platform::Async::Duration defaultTimeout = std::chrono::milliseconds(500);

    virtual ~Accessibility() = default;

    // The focused element of the process, or none when there is none, the process does not expose
    // one, or the answer did not come within `timeout` (the whole query is bounded by it). Blocks the
    // calling thread for at most about `timeout`; main thread.
    virtual std::optional<FocusedElement> focusedElement(
        std::int64_t processIdentifier, Platform::Async::Duration timeout = defaultTimeout)
        = 0;

    // The application whose active window holds the focused element, or none (as above, bounded by
    // `timeout`). Backends that cannot tell return none.
    virtual std::optional<FocusedApplication> focusedApplication(Platform::Async::Duration timeout = defaultTimeout)
    {
        (void)timeout;
        return std::nullopt;
    }
};

} // namespace Platform::Desktop
