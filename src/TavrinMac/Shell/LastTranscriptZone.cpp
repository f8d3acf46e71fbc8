// LastTranscriptZone.cpp - copy with a timed check mark.
#include "TavrinMac/Shell/LastTranscriptZone.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Desktop/Paste/Pasteboard.h"
#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Desktop/AutoPasteService.h"

namespace TavrinMac {

std::shared_ptr<LastTranscriptZone> LastTranscriptZone::create(
    Platform::Async::MainLoop& loop, Platform::Desktop::Pasteboard& pasteboard, std::string text)
{
    return std::make_shared<LastTranscriptZone>(Token {}, loop, pasteboard, std::move(text));
}

LastTranscriptZone::LastTranscriptZone(
    Token, Platform::Async::MainLoop& loop, Platform::Desktop::Pasteboard& pasteboard, std::string text)
    : m_loop(loop)
    , m_pasteboard(pasteboard)
    , m_text(std::move(text))
{
}

std::string LastTranscriptZone::displayedText() const { return AutoPasteService::flattenParagraphs(m_text); }

const char* LastTranscriptZone::symbolName() const { return m_showCheckmark ? "checkmark.circle.fill" : "doc.on.doc"; }

std::string LastTranscriptZone::accessibilityHint() const
{
    return Platform::Foundation::localized(m_showCheckmark ? "Copied" : "Copy to clipboard");
}

void LastTranscriptZone::copyToClipboard()
{
    m_pasteboard.clearContents();
    m_pasteboard.setString(m_text);
    setShowCheckmark(true);
    Platform::Async::startTask(m_loop, resetLater(weak_from_this(), m_loop));
}

Platform::Async::Task<void> LastTranscriptZone::resetLater(
    std::weak_ptr<LastTranscriptZone> zone, Platform::Async::MainLoop& loop)
{
    co_await Platform::Async::sleepFor(loop, Platform::Async::seconds(checkmarkSeconds));
    if (std::shared_ptr<LastTranscriptZone> self = zone.lock())
        self->setShowCheckmark(false);
}

void LastTranscriptZone::setShowCheckmark(bool value)
{
    if (m_showCheckmark == value)
        return;
    m_showCheckmark = value;
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
