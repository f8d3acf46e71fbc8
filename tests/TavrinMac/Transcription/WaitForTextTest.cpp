#include "TavrinMac/Transcription/WaitForText.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Platform::Async;
using namespace Tavrin::Testing;
using TavrinMac::waitForText;

namespace {

// The session's state as the wait sees it, changed by timers on the loop as results arrive.
struct Session {
    std::string text;
    bool ended = false;
    int textReads = 0;
};

struct Change {
    double at;
    std::string text;
    bool ended = false;
};

struct Case {
    const char* name;
    double timeout;
    std::string initialText;
    bool initiallyEnded;
    std::vector<Change> changes;
    std::string expected;
    double returnsAt;
};

Started<std::string> startWaiting(ManualLoop& loop, Session& session, double timeout)
{
    return startCapturing(loop,
        waitForText(
            loop, timeout,
            [&session] {
                ++session.textReads;
                return session.text;
            },
            [&session] { return session.ended; }));
}

} // namespace

TEST(WaitForText, endsAndSettlesAsTheResultsArrive)
{
    const std::vector<Case> cases {
        // Text present at once: no polling, but the 0.5 s settle, and what arrives during it counts;
        // a stream still open is then awaited up to 3 s after the call.
        { "text at once, stream ends in the settle", 60, "hello", false, { { 0.3, "hello world", true } },
            "hello world", 0.5 },
        { "text at once, stream never ends", 60, "hello", false, { { 0.3, "hello world" } }, "hello world", 3.0 },
        // A long utterance's exact text lands after the settle: the end of the stream is awaited.
        { "final text after the settle", 60, "draft", false, { { 0.9, "final text", true } }, "final text", 0.9 },
        { "final text after the limit", 60, "draft", false, { { 3.2, "final text", true } }, "draft", 3.0 },
        { "shorter time-out ends the wait sooner", 2.0, "draft", false, {}, "draft", 2.0 },
        { "time-out below the settle", 0.2, "draft", false, {}, "draft", 0.5 },
        { "ended and empty", 60, "", true, {}, "", 0.0 },
        { "ended with text: the settle only", 60, "hello", true, {}, "hello", 0.5 },
        { "whitespace only", 60, " \n\t ", true, {}, "", 0.5 },
        { "zero time-out", 0, "", false, {}, "", 0.0 },
        { "negative time-out", -5, "", false, {}, "", 0.0 },
        { "not-a-number time-out", std::nan(""), "", false, {}, "", 0.0 },
        { "not-a-number time-out with text", std::nan(""), "hello", false, {}, "hello", 0.5 },
        // Seen at the poll at 1.25 s, then settled; the stream ends with it.
        { "text after polling", 60, "", false, { { 1.1, "late", true } }, "late", 1.75 },
        { "text after polling, stream open", 60, "", false, { { 1.1, "late" } }, "late", 3.0 },
        { "stream ends while polling", 60, "", false, { { 0.6, "", true } }, "", 0.75 },
        // The deadline is checked before each sleep: at 1.0 s the wait gives up.
        { "time-out passes", 1.0, "", false, {}, "", 1.0 },
        { "trimmed both ends", 60, "\xC2\xA0 Hi there.\n\xE2\x80\xA8", true, {}, "Hi there.", 0.5 },
    };
    for (const Case& c : cases) {
        ManualLoop loop;
        Session session { c.initialText, c.initiallyEnded };
        for (const Change& change : c.changes) {
            loop.postAfter(seconds(change.at), [&session, change] {
                session.text = change.text;
                session.ended = change.ended;
            });
        }
        const Duration start = loop.now();
        auto started = startWaiting(loop, session, c.timeout);
        loop.runUntilQuiet(seconds(120));
        ASSERT_TRUE(started.outcome->done) << c.name;
        EXPECT_EQ(*started.outcome->value, c.expected) << c.name;
        EXPECT_EQ(started.outcome->finishedAt - start, seconds(c.returnsAt)) << c.name;
        EXPECT_EQ(loop.pendingTimers(), 0u) << c.name;
    }
}

TEST(WaitForText, pastDeadlineReadsTheTextOnceInTheLoop)
{
    ManualLoop loop;
    Session session;
    auto started = startWaiting(loop, session, 0);
    loop.runUntilIdle();
    ASSERT_TRUE(started.outcome->done);
    // Once in the loop, once after it, once for the result.
    EXPECT_EQ(session.textReads, 3);
}

TEST(WaitForText, cancellationCutsPollingAndSettleButReturnsTheCurrentText)
{
    struct CancelCase {
        const char* name;
        std::string initialText;
        double cancelAt;
        std::string expected;
    };
    const std::vector<CancelCase> cases {
        { "while polling", "", 0.6, "" },
        { "while settling", " partial ", 0.2, "partial" },
        { "while awaiting the final text", " partial ", 1.3, "partial" },
    };
    for (const CancelCase& c : cases) {
        ManualLoop loop;
        Session session { c.initialText };
        const Duration start = loop.now();
        auto started = startWaiting(loop, session, 60);
        loop.advance(c.cancelAt);
        EXPECT_FALSE(started.outcome->done) << c.name;
        started.handle.cancel();
        loop.runUntilIdle();
        ASSERT_TRUE(started.outcome->done) << c.name;
        EXPECT_EQ(*started.outcome->value, c.expected) << c.name;
        EXPECT_EQ(started.outcome->finishedAt - start, seconds(c.cancelAt)) << c.name;
        EXPECT_EQ(loop.pendingTimers(), 0u) << c.name;
    }
}

TEST(WaitForText, deadlineFollowsTheWallClockAndSleepsTheContinuousClock)
{
    ManualLoop loop;
    Session session;
    const Duration start = loop.now();
    auto started = startWaiting(loop, session, 60);
    loop.advance(0.3);
    // The wall clock jumps past the deadline (the machine's date was changed); the poll at 0.5 s sees it.
    loop.setWallTime(loop.clocks().wallNow() + std::chrono::seconds(120));
    loop.advance(0.2);
    ASSERT_TRUE(started.outcome->done);
    EXPECT_EQ(started.outcome->finishedAt - start, seconds(0.5));
}
