// The popover's last transcript offscreen: two lines cut at the head, paragraphs read as a space, the
// raw text copied with a check mark for 1.5 seconds, and clicks anywhere in the padding.
#include "AppViewRig.h"

#include "TavrinMac/App/LastTranscriptZoneView.h"
#include "TavrinMac/Shell/LastTranscriptZone.h"

#include <QTest>

using namespace Tavrin::Testing;

TEST(LastTranscriptZoneView, longTextIsCutAtItsHeadInTwoLinesAndCopiedRaw)
{
    AppViewRig rig;
    std::string text = "First paragraph opens here.\n\n";
    for (int i = 0; i < 30; ++i)
        text += "word" + std::to_string(i) + " ";
    text += "the very end";
    LastTranscriptZoneView view(LastTranscriptZone::create(rig.d.loop, rig.d.pasteboard, text), *rig.design);
    view.resize(320, view.heightForWidth(320));

    const QStringList lines = view.displayedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("…"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("the very end"))) << "the end stays visible";
    EXPECT_EQ(view.accessibleName(), "Last Transcription");
    EXPECT_EQ(view.accessibleDescription(), "Copy to clipboard");

    // A click in the padding copies, as a click on the text would.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(rig.d.pasteboard.string(), std::optional(text)) << "copied with its blank line";
    EXPECT_TRUE(view.zone()->showCheckmark());
    EXPECT_EQ(view.accessibleDescription(), "Copied");
    rig.d.advance(1.4);
    EXPECT_TRUE(view.zone()->showCheckmark());
    rig.d.advance(0.2);
    EXPECT_FALSE(view.zone()->showCheckmark());
    EXPECT_EQ(view.accessibleDescription(), "Copy to clipboard");
}

TEST(LastTranscriptZoneView, shortTextShowsParagraphBreaksAsOneSpaceUncut)
{
    AppViewRig rig;
    LastTranscriptZoneView view(LastTranscriptZone::create(rig.d.loop, rig.d.pasteboard, "One.\n\nTwo."), *rig.design);
    view.resize(320, view.heightForWidth(320));
    EXPECT_EQ(view.displayedLines(), QStringList { QStringLiteral("One. Two.") });
}
