// LastTranscriptZone.h - the popover's last transcript: shown with paragraph breaks as spaces, copied
// as it is, with a check mark for 1.5 seconds after a copy.
//
// Main thread only. The check mark's reset waits on the loop's continuous clock, holds the zone weakly
// and is never cancelled: a second copy does not extend the first one's 1.5 seconds.
#pragma once

#include "Platform/Async/Task.h"

#include <functional>
#include <memory>
#include <string>

namespace Platform::Async {
class MainLoop;
}
namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class LastTranscriptZone : public std::enable_shared_from_this<LastTranscriptZone> {
    struct Token { };

public:
    static constexpr double checkmarkSeconds = 1.5;

    // `loop` and `pasteboard` must outlive the zone's reset tasks.
    static std::shared_ptr<LastTranscriptZone> create(
        Platform::Async::MainLoop& loop, Platform::Desktop::Pasteboard& pasteboard, std::string text);
    LastTranscriptZone(
        Token, Platform::Async::MainLoop& loop, Platform::Desktop::Pasteboard& pasteboard, std::string text);

    const std::string& text() const { return m_text; }
    // The text with every "\n\n" as one space; single line breaks stay.
    std::string displayedText() const;
    bool showCheckmark() const { return m_showCheckmark; }
    // "checkmark.circle.fill" after a copy, else "doc.on.doc".
    const char* symbolName() const;
    // "Copied" after a copy, else "Copy to clipboard".
    std::string accessibilityHint() const;
    // Called after showCheckmark() changed. Kept until replaced.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    // Puts the text, unaltered, on the pasteboard and shows the check mark for 1.5 seconds.
    void copyToClipboard();

private:
    static Platform::Async::Task<void> resetLater(
        std::weak_ptr<LastTranscriptZone> zone, Platform::Async::MainLoop& loop);
    void setShowCheckmark(bool value);

    Platform::Async::MainLoop& m_loop;
    Platform::Desktop::Pasteboard& m_pasteboard;
    std::string m_text;
    bool m_showCheckmark = false;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
