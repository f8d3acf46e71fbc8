/*
 * Checks the zone that shows the last transcript and copies it: the text shown, the text put on
 * the pasteboard, and the checkmark that a loop timer takes back 1.5 s after a copy.
 */
#include "TavrinMac/Shell/LastTranscriptZone.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"

#include <gtest/gtest.h>

using namespace TavrinMac;

TEST(LastTranscriptZone, showsParagraphBreaksAsSpacesButCopiesTheTextAsItIs)
{
    Platform::Async::ManualLoop loop;
    Platform::Desktop::FakePasteboard pasteboard;
    auto zone = LastTranscriptZone::create(loop, pasteboard, "First paragraph.\n\nSecond\nline.");
    // Only the empty line between paragraphs becomes a space; the single line break stays.
    EXPECT_EQ(zone->displayedText(), "First paragraph. Second\nline.");
    EXPECT_EQ(zone->symbolName(), std::string("doc.on.doc"));
    EXPECT_EQ(zone->accessibilityHint(), "Copy to clipboard");
    zone->copyToClipboard();
    EXPECT_EQ(pasteboard.string(), "First paragraph.\n\nSecond\nline.");
    EXPECT_TRUE(zone->showCheckmark());
    EXPECT_EQ(zone->symbolName(), std::string("checkmark.circle.fill"));
    EXPECT_EQ(zone->accessibilityHint(), "Copied");
    loop.advance(2.0);
}

TEST(LastTranscriptZone, twoCopiesOneSecondApartRevertOneAndAHalfSecondsAfterTheFirst)
{
    Platform::Async::ManualLoop loop;
    Platform::Desktop::FakePasteboard pasteboard;
    auto zone = LastTranscriptZone::create(loop, pasteboard, "text");
    int changes = 0;
    zone->setOnChange([&] { ++changes; });
    zone->copyToClipboard();
    loop.advance(1.0);
    zone->copyToClipboard();
    loop.advance(0.49);
    EXPECT_TRUE(zone->showCheckmark());
    // Now 1.5 s after the first copy.
    loop.advance(0.01);
    EXPECT_FALSE(zone->showCheckmark()) << "the first copy's reset is not extended by the second";
    // At 2.5 s a reset belonging to the second copy would be due.
    loop.advance(1.0);
    EXPECT_FALSE(zone->showCheckmark());
    // One change for the checkmark going on and one for it going off; the second copy reports
    // none.
    EXPECT_EQ(changes, 2);
}

TEST(LastTranscriptZone, aResetAfterTheZoneIsGoneDoesNothing)
{
    Platform::Async::ManualLoop loop;
    Platform::Desktop::FakePasteboard pasteboard;
    auto zone = LastTranscriptZone::create(loop, pasteboard, "text");
    zone->copyToClipboard();
    // The timer is still in the loop and must cope with the zone being gone.
    zone.reset();
    loop.advance(2.0);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}
