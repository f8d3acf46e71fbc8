// Pasteboard.h - the general clipboard, plain text only, with a change count.
//
// The change count grows whenever the contents change, by this process or another one; comparing two
// readings tells whether anybody wrote in between. All calls on the main (GUI) thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Desktop {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    // Empties the clipboard.
    virtual void clearContents() = 0;
    // Replaces the contents with UTF-8 plain text.
    virtual void setString(std::string_view text) = 0;
    // The plain text on the clipboard; none when it holds no text.
    virtual std::optional<std::string> string() const = 0;

    // Also offers UTF-8 plain text as the primary selection (X11's PRIMARY, what a middle click and
    // Shift+Insert paste in terminals), replacing the session's last selected text. Leaves the clipboard
    // and its change count alone. Where the session has no primary selection, does nothing.
    virtual void setSelectionString(std::string_view text) { (void)text; }
};

} // namespace Platform::Desktop
