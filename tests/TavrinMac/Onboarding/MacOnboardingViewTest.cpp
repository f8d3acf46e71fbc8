/*
 * Walks the onboarding flow through its eight steps and checks when its buttons work, when it
 * counts as completed and how its login switch follows the login item. Each test builds a flow
 * from a rig that owns the preferences, the fake login item and the dictation state, then reads
 * the effects back from that rig. The live test step is the one with a gate: it needs a recorded
 * pass and no running dictation. Completion shows in two places, the stored flag and the dismissal
 * count.
 */
#include "TavrinMac/Onboarding/MacOnboardingView.h"

#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TavrinMac;
using Platform::Desktop::FakeLoginItem;
using Platform::Desktop::LoginItem;
using Step = MacOnboardingView::Step;

namespace {

constexpr std::string_view completedKey = "hasCompletedMacOnboarding";

// Owns what the flow works on. The callbacks capture this rig's address, so it must outlive the
// flows it makes and must not be moved. The dictation state is read on each call, which lets a
// test change it after make().
struct FlowRig {
    Platform::Foundation::MemoryPreferences preferences;
    FakeLoginItem loginItem;
    RecordingState dictation;
    int dismissals = 0;

    MacOnboardingView make()
    {
        return MacOnboardingView({ preferences, loginItem, [this] { return dictation; }, [this] { ++dismissals; } });
    }
};

// Moves forward only, so the target must not lie behind the current step. Continuing from the live
// test needs a pass, so tests that go beyond it stop there first and mark the pass themselves.
void walkTo(MacOnboardingView& flow, Step step)
{
    while (flow.currentStep() != step)
        flow.advance();
}

} // namespace

TEST(MacOnboardingView, BuildsStepsOnlyFromTheirPositions)
{
    // Positions 0 to 7 map to the steps in order; the neighbours -1 and 8 below must give no step.
    for (int raw = 0; raw < 8; ++raw)
        EXPECT_EQ(MacOnboardingView::step(raw), MacOnboardingView::allSteps[static_cast<std::size_t>(raw)]);
    EXPECT_EQ(MacOnboardingView::step(-1), std::nullopt);
    EXPECT_EQ(MacOnboardingView::step(8), std::nullopt);
}

TEST(MacOnboardingView, WalksTheEightStepsWithATruncatedRingAndTheirButtons)
{
    FlowRig rig;
    rig.dictation = RecordingState::idle();
    MacOnboardingView flow = rig.make();
    bool passed = false;
    std::vector<std::string> rings;
    std::vector<std::string> titles;
    for (;;) {
        // Values are recorded before advancing, so the first step and the last are both included
        // and each list ends with eight entries.
        rings.push_back(MacOnboardingView::progressText(flow.progressFraction()));
        titles.push_back(flow.primaryTitle());
        EXPECT_EQ(flow.isBackShown(), flow.currentStep() != Step::welcome);
        EXPECT_EQ(flow.isSkipShown(), flow.currentStep() != Step::finish);
        if (flow.currentStep() == Step::finish)
            break;
        if (flow.currentStep() == Step::liveTest && !passed) {
            passed = true;
            flow.markLiveTestPassed();
        }
        flow.advance();
    }
    // The fraction is the position over 7, cut down to whole percent: 2/7 is 28.57 and shows 28%,
    // 6/7 is 85.71 and shows 85%. Rounding would give 29% and 86%.
    EXPECT_EQ(rings, (std::vector<std::string> { "0%", "14%", "28%", "42%", "57%", "71%", "85%", "100%" }));
    EXPECT_EQ(titles.front(), "Get Started");
    EXPECT_EQ(titles[3], "Continue");
    EXPECT_EQ(titles.back(), "Start Dictating");
    // Arriving at the last step completes nothing; it takes one more advance() from there to store
    // the flag and dismiss.
    EXPECT_EQ(rig.dismissals, 0);
    EXPECT_FALSE(rig.preferences.contains(completedKey));

    flow.advance();
    EXPECT_EQ(rig.dismissals, 1);
    EXPECT_EQ(rig.preferences.flag(completedKey), true);
}

TEST(MacOnboardingView, GatesTheLiveTestOnAPassAndOnNoDictationRunning)
{
    struct Case {
        RecordingState state;
        bool passed;
        bool canContinue;
        bool backAndSkip;
    };
    // Continuing needs a pass and no running dictation, while going back and skipping need only
    // the latter. Recording after a pass therefore gives false for both, and an error counts as
    // not running, so with a pass it gives true for both.
    const std::vector<Case> cases {
        { RecordingState::idle(), false, false, true },
        { RecordingState::recording(), false, false, false },
        { RecordingState::processing(), false, false, false },
        { RecordingState::error(RecordingError::modelMissing()), false, false, true },
        { RecordingState::done("hi"), true, true, true },
        { RecordingState::recording(), true, false, false },
        { RecordingState::processing(), true, false, false },
        { RecordingState::error(RecordingError::modelMissing()), true, true, true },
    };
    for (const Case& c : cases) {
        FlowRig rig;
        MacOnboardingView flow = rig.make();
        walkTo(flow, Step::liveTest);
        if (c.passed)
            flow.markLiveTestPassed();
        // Set after the walk and the pass, so that the state under test cannot disturb the way
        // there.
        rig.dictation = c.state;
        SCOPED_TRACE(static_cast<int>(c.state.kind()));
        EXPECT_EQ(flow.canContinue(), c.canContinue);
        EXPECT_EQ(flow.isBackEnabled(), c.backAndSkip);
        EXPECT_EQ(flow.isSkipEnabled(), c.backAndSkip);
    }
}

TEST(MacOnboardingView, NoButtonLeavesTheLiveTestWhileADictationRuns)
{
    for (const RecordingState& busy : { RecordingState::recording(), RecordingState::processing() }) {
        FlowRig rig;
        MacOnboardingView flow = rig.make();
        walkTo(flow, Step::liveTest);
        // With the pass in place, the running dictation is the only thing left that can hold
        // advance() back.
        flow.markLiveTestPassed();
        rig.dictation = busy;
        flow.advance();
        flow.goBack();
        flow.skip();
        EXPECT_EQ(flow.currentStep(), Step::liveTest);
        EXPECT_EQ(rig.dismissals, 0);
        EXPECT_FALSE(rig.preferences.contains(completedKey));
    }
}

TEST(MacOnboardingView, ADictationOnAnotherStepDoesNotDisableItsButtons)
{
    FlowRig rig;
    MacOnboardingView flow = rig.make();
    walkTo(flow, Step::hotkey);
    rig.dictation = RecordingState::recording();
    EXPECT_FALSE(flow.isLiveTestBusy());
    EXPECT_TRUE(flow.canContinue());
}

TEST(MacOnboardingView, GoingBackKeepsAPassedLiveTest)
{
    FlowRig rig;
    MacOnboardingView flow = rig.make();
    walkTo(flow, Step::liveTest);
    flow.markLiveTestPassed();
    flow.goBack();
    EXPECT_EQ(flow.currentStep(), Step::hotkey);
    flow.advance();
    EXPECT_TRUE(flow.canContinue());
}

TEST(MacOnboardingView, SkipCompletesAndClosesFromEveryStepButTheLast)
{
    for (Step step : MacOnboardingView::allSteps) {
        FlowRig rig;
        MacOnboardingView flow = rig.make();
        // The last step cannot be reached by walking alone, so its case stops at the live test,
        // marks the pass and advances once.
        walkTo(flow, step == Step::finish ? Step::liveTest : step);
        if (step == Step::finish) {
            flow.markLiveTestPassed();
            flow.advance();
        }
        flow.skip();
        const bool skippable = step != Step::finish;
        EXPECT_EQ(rig.dismissals, skippable ? 1 : 0) << static_cast<int>(step);
        // After a refused skip the flag was never written, so the missing value is read as false.
        EXPECT_EQ(rig.preferences.flag(completedKey).value_or(false), skippable);
    }
}

TEST(MacOnboardingView, AFlowClosedWithoutFinishingLeavesTheFlagUnset)
{
    FlowRig rig;
    {
        MacOnboardingView flow = rig.make();
        walkTo(flow, Step::permissions);
    }
    EXPECT_FALSE(rig.preferences.contains(completedKey));
    EXPECT_EQ(rig.make().currentStep(), Step::welcome);
}

TEST(MacOnboardingView, TheLoginSwitchStartsFromTheItemsEnabledStatus)
{
    FlowRig rig;
    EXPECT_FALSE(rig.make().launchAtLogin());
    rig.loginItem.currentStatus = LoginItem::Status::enabled;
    EXPECT_TRUE(rig.make().launchAtLogin());
}

TEST(MacOnboardingView, TurningTheLoginSwitchOnRegistersTheItem)
{
    FlowRig rig;
    MacOnboardingView flow = rig.make();
    flow.setLaunchAtLogin(true);
    EXPECT_TRUE(flow.launchAtLogin());
    EXPECT_EQ(rig.loginItem.calls, std::vector { FakeLoginItem::Call::registerItem });
}

TEST(MacOnboardingView, AFailedRegistrationTurnsTheSwitchBackWithExactlyOneUnregistration)
{
    FlowRig rig;
    rig.loginItem.registerFails = true;
    MacOnboardingView flow = rig.make();
    int changes = 0;
    flow.setOnChange([&] { ++changes; });
    flow.setLaunchAtLogin(true);
    EXPECT_FALSE(flow.launchAtLogin());
    EXPECT_EQ(
        rig.loginItem.calls, (std::vector { FakeLoginItem::Call::registerItem, FakeLoginItem::Call::unregisterItem }));
    // One change for turning on and one for falling back to off. The fallback unregisters once and
    // must not set off another round.
    EXPECT_EQ(changes, 2);
}

TEST(MacOnboardingView, AFailedUnregistrationStopsWhenTheStatusAgreesWithTheSwitch)
{
    FlowRig rig;
    rig.loginItem.currentStatus = LoginItem::Status::enabled;
    // The mirror case: switching off fails and the status stays enabled, so the switch has to
    // return to on.
    rig.loginItem.unregisterFails = true;
    MacOnboardingView flow = rig.make();
    flow.setLaunchAtLogin(false);
    // The item is still enabled: the switch turns back on and registers once, which succeeds.
    EXPECT_TRUE(flow.launchAtLogin());
    EXPECT_EQ(
        rig.loginItem.calls, (std::vector { FakeLoginItem::Call::unregisterItem, FakeLoginItem::Call::registerItem }));
}
