/*
 * Drives the hotkey state machine with hand-written events and times, without a clock, a loop or a
 * keyboard. Most tests hand play() a machine and a table of steps; it feeds each event to handle()
 * and compares the new state and the returned action with the expected ones. The describe()
 * overloads turn both into text, so that a failure reads as a state name with its times. The
 * tables cover the gestures, the exact limits, the recording limit and the events that must change
 * nothing. The NaN cases mostly call handle() directly, on a state set by hand.
 */
#include "TavrinMac/Desktop/HotkeyStateMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace TavrinMac;
using namespace std::chrono_literals;
using Machine = HotkeyStateMachine;
using Event = Machine::Event;
using Action = Machine::Action;
using State = Machine::State;

namespace {

// Gives the state's name and its times in seconds, for example "pressed(0.180000)". The last
// branch takes whatever was not matched before it, so a new state type needs its own branch or it
// will print as pressedBroken.
std::string describe(const State& state)
{
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Machine::Pressed>)
                return "pressed(" + std::to_string(s.downAt.count()) + ")";
            else if constexpr (std::is_same_v<T, Machine::PressedCapturing>)
                return "pressedCapturing(" + std::to_string(s.downAt.count()) + ", "
                    + std::to_string(s.captureStartedAt.count()) + ")";
            else if constexpr (std::is_same_v<T, Machine::Latched>)
                return "latched(" + std::to_string(s.captureStartedAt.count()) + ")";
            else if constexpr (std::is_same_v<T, Machine::StopPending>)
                return "stopPending(" + std::to_string(s.captureStartedAt.count()) + ")";
            else if constexpr (std::is_same_v<T, Machine::StopPendingBroken>)
                return "stopPendingBroken(" + std::to_string(s.captureStartedAt.count()) + ")";
            else if constexpr (std::is_same_v<T, Machine::Idle>)
                return "idle";
            else
                return "pressedBroken";
        },
        state);
}

const char* describe(std::optional<Action> action)
{
    if (!action)
        return "none";
    switch (*action) {
    case Action::start:
        return "start";
    case Action::stop:
        return "stop";
    case Action::cancel:
        return "cancel";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new action is not handled.
    return "?";
}

struct Step {
    Event event;
    // A point on one running time line, not the time since the previous step.
    Machine::Seconds at;
    State state; // after the event
    std::optional<Action> action;
};

// Runs the steps from idle and reports the first divergence.
void play(Machine machine, const std::vector<Step>& steps, const std::string& name)
{
    // The machine is a copy, so one configured machine can serve several tables, and play begins
    // in whatever state that copy holds. EXPECT does not stop the loop, so one wrong transition
    // can make later steps fail too.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        // handle() changes the state in place and returns the action, so it has to run before the
        // comparisons.
        auto action = machine.handle(step.event, step.at);
        EXPECT_EQ(describe(machine.state), describe(step.state)) << name << ", step " << i;
        EXPECT_EQ(describe(action), describe(step.action)) << name << ", step " << i;
        // The text rounds times to six decimals; this comparison also catches smaller differences.
        EXPECT_TRUE(machine.state == step.state) << name << ", step " << i;
    }
}

Machine singleModifier() { return Machine {}; }
Machine chord()
{
    Machine machine;
    // With no arm delay, keyDown goes straight to PressedCapturing and no deadline event is
    // needed.
    machine.armDelay = 0s;
    return machine;
}

} // namespace

// The tables below count on these values: with them, 0.18s is the first moment a held modifier
// arms, and a release at 0.30s still counts as a tap.
TEST(HotkeyStateMachine, startsIdleWithTheServiceDefaults)
{
    Machine machine;
    EXPECT_TRUE(std::holds_alternative<Machine::Idle>(machine.state));
    EXPECT_EQ(machine.armDelay, 180ms);
    EXPECT_EQ(machine.tapThreshold, 400ms);
    EXPECT_EQ(machine.maxRecordingDuration, 600s);
}

TEST(HotkeyStateMachine, gesturesOfASingleModifierBinding)
{
    // The release comes after 0.10s, under the 0.4s threshold, so recording starts at the release
    // and 0.10s becomes its start time. The second press only prepares the stop; the action comes
    // when the key goes up.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::keyUp, 0.10s, Machine::Latched { 0.10s }, Action::start },
            { Event::keyDown, 5.00s, Machine::StopPending { 0.10s }, std::nullopt },
            { Event::keyUp, 5.05s, Machine::Idle {}, Action::stop },
        },
        "tap, then tap to stop");

    // The tap is measured from the press, not from the start of recording: 0.30s is under 0.4s.
    // Recording already runs, so the release returns no second start.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::deadline, 0.18s, Machine::PressedCapturing { 0.00s, 0.18s }, Action::start },
            { Event::keyUp, 0.30s, Machine::Latched { 0.18s }, std::nullopt },
        },
        "armed hold released within the tap threshold goes hands-free");

    // 2.00s is past the tap threshold, so the release ends the recording.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::deadline, 0.18s, Machine::PressedCapturing { 0.00s, 0.18s }, Action::start },
            { Event::keyUp, 2.00s, Machine::Idle {}, Action::stop },
        },
        "hold to talk");

    // Other input marks the press as part of a shortcut. The deadline at 0.18s then no longer
    // starts anything, and the release only returns to idle.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::otherInput, 0.05s, Machine::PressedBroken {}, std::nullopt },
            { Event::deadline, 0.18s, Machine::PressedBroken {}, std::nullopt },
            { Event::keyUp, 0.30s, Machine::Idle {}, std::nullopt },
        },
        "shortcut before the arm delay");

    // The action is cancel rather than stop, and it is given at the other input. The later release
    // must not add a stop.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::deadline, 0.18s, Machine::PressedCapturing { 0.00s, 0.18s }, Action::start },
            { Event::otherInput, 0.50s, Machine::PressedBroken {}, Action::cancel },
            { Event::keyUp, 0.60s, Machine::Idle {}, std::nullopt },
        },
        "shortcut after recording started cancels it");

    // Other input between presses leaves the latch alone. During the stopping press it voids the
    // stop, and the release goes back to Latched with the original 0.10s, so the recording limit
    // still counts from the true start.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::keyUp, 0.10s, Machine::Latched { 0.10s }, Action::start },
            { Event::otherInput, 1.00s, Machine::Latched { 0.10s }, std::nullopt },
            { Event::keyDown, 3.00s, Machine::StopPending { 0.10s }, std::nullopt },
            { Event::otherInput, 3.10s, Machine::StopPendingBroken { 0.10s }, std::nullopt },
            { Event::keyUp, 3.20s, Machine::Latched { 0.10s }, std::nullopt },
        },
        "a shortcut during a hands-free recording does not stop it");

    // 0.10s is short of the 0.18s delay, so the state stays Pressed. The release at 1.00s is too
    // late for a tap and nothing was started, so there is nothing to stop.
    play(singleModifier(),
        {
            { Event::keyDown, 0.00s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::deadline, 0.10s, Machine::Pressed { 0.00s }, std::nullopt },
            { Event::keyUp, 1.00s, Machine::Idle {}, std::nullopt },
        },
        "early deadline does nothing; a long unarmed hold ends without action");
}

TEST(HotkeyStateMachine, chordsStartAtOnce)
{
    // Press and start of recording share the time 10.0s. The release 0.2s later is a tap and
    // latches.
    play(chord(),
        {
            { Event::keyDown, 10.0s, Machine::PressedCapturing { 10.0s, 10.0s }, Action::start },
            { Event::keyUp, 10.2s, Machine::Latched { 10.0s }, std::nullopt },
            { Event::keyDown, 12.0s, Machine::StopPending { 10.0s }, std::nullopt },
            { Event::keyUp, 12.1s, Machine::Idle {}, Action::stop },
        },
        "chord tap then tap");

    // A negative delay acts like zero: recording starts at the press time, 1.0s, and not a second
    // earlier.
    Machine negative;
    negative.armDelay = -1s;
    play(negative, { { Event::keyDown, 1.0s, Machine::PressedCapturing { 1.0s, 1.0s }, Action::start } },
        "negative arm delay");
}

TEST(HotkeyStateMachine, comparisonsAreExactAtTheBoundaries)
{
    // Binary fractions keep the sums exact.
    Machine machine;
    machine.armDelay = 0.25s;
    machine.tapThreshold = 0.5s;
    // 1.5s minus 1.0s is exactly the 0.5s threshold, and a tap has to be shorter. No deadline
    // event came in between, so no recording exists and the release gives no action.
    play(machine,
        {
            { Event::keyDown, 1.0s, Machine::Pressed { 1.0s }, std::nullopt },
            { Event::keyUp, 1.5s, Machine::Idle {}, std::nullopt },
        },
        "release exactly at the tap threshold is not a tap");
    // The arm delay includes its limit: 1.0s plus 0.25s is 1.25s, and the deadline fires. The
    // release at exactly 0.5s is again no tap, so here it stops the recording.
    play(machine,
        {
            { Event::keyDown, 1.0s, Machine::Pressed { 1.0s }, std::nullopt },
            { Event::deadline, 1.25s, Machine::PressedCapturing { 1.0s, 1.25s }, Action::start },
            { Event::keyUp, 1.5s, Machine::Idle {}, Action::stop },
        },
        "deadline exactly at the arm delay fires");
}

TEST(HotkeyStateMachine, theRecordingLimitAppliesInEveryRecordingState)
{
    // Each recording began at 100s, so the 600s limit falls at 700s. PressedCapturing has an
    // earlier press at 99s: counting from the press would end it at 699s and fail the 699.9s step.
    const std::vector<std::pair<std::string, State>> recording {
        { "latched", Machine::Latched { 100s } },
        { "stopPending", Machine::StopPending { 100s } },
        { "stopPendingBroken", Machine::StopPendingBroken { 100s } },
        { "pressedCapturing", Machine::PressedCapturing { 99s, 100s } },
    };
    for (const auto& [name, state] : recording) {
        Machine machine;
        machine.state = state;
        play(machine,
            {
                { Event::deadline, 699.9s, state, std::nullopt },
                { Event::deadline, 700s, Machine::Idle {}, Action::stop },
            },
            name);
    }
}

TEST(HotkeyStateMachine, eventsWithoutATransitionChangeNothing)
{
    // Where a state carries times, they must survive as well. A repeated keyDown at 1.0s, for
    // instance, must leave the press time at 0s, or a long hold could pass for a tap.
    const std::vector<std::tuple<std::string, State, Event>> cases {
        { "keyDown in pressed", Machine::Pressed { 0s }, Event::keyDown },
        { "keyDown in pressedCapturing", Machine::PressedCapturing { 0s, 0.18s }, Event::keyDown },
        { "keyDown in stopPending", Machine::StopPending { 0s }, Event::keyDown },
        { "keyDown in stopPendingBroken", Machine::StopPendingBroken { 0s }, Event::keyDown },
        { "keyDown in pressedBroken", Machine::PressedBroken {}, Event::keyDown },
        { "keyUp in idle", Machine::Idle {}, Event::keyUp },
        { "deadline in idle", Machine::Idle {}, Event::deadline },
        { "otherInput in idle", Machine::Idle {}, Event::otherInput },
        { "keyUp in latched", Machine::Latched { 0s }, Event::keyUp },
        { "otherInput in latched", Machine::Latched { 0s }, Event::otherInput },
        { "otherInput in stopPendingBroken", Machine::StopPendingBroken { 0s }, Event::otherInput },
        { "deadline in pressedBroken", Machine::PressedBroken {}, Event::deadline },
        { "otherInput in pressedBroken", Machine::PressedBroken {}, Event::otherInput },
    };
    for (const auto& [name, state, event] : cases) {
        Machine machine;
        machine.state = state;
        play(machine, { { event, 1.0s, state, std::nullopt } }, name);
    }
}

TEST(HotkeyStateMachine, aTimeThatIsNotANumberIsNeverATapAndNeverFiresADeadline)
{
    // Every ordered comparison with NaN is false, so a check passes only if it is written to do
    // nothing, or to see no tap, when the comparison fails.
    const Machine::Seconds nan { std::numeric_limits<double>::quiet_NaN() };
    {
        Machine machine;
        machine.state = Machine::Pressed { 0s };
        EXPECT_EQ(machine.handle(Event::keyUp, nan), std::nullopt);
        EXPECT_TRUE(std::holds_alternative<Machine::Idle>(machine.state)) << "not a tap: back to idle";
    }
    {
        Machine machine;
        // The same result when the stored press time is the bad value and the release time is
        // good.
        machine.state = Machine::Pressed { nan };
        EXPECT_EQ(machine.handle(Event::keyUp, 0.1s), std::nullopt);
        EXPECT_TRUE(std::holds_alternative<Machine::Idle>(machine.state));
    }
    {
        Machine machine;
        // Recording is running here, so the release has to return an action; falling back to idle
        // silently would leave the recording going.
        machine.state = Machine::PressedCapturing { 0s, 0.18s };
        EXPECT_EQ(machine.handle(Event::keyUp, nan), Action::stop) << "not a tap: the hold ends the recording";
    }
    // These are the states in which a deadline can act, by arming or by the recording limit. Idle
    // and PressedBroken ignore it at any time.
    const std::vector<State> deadlineStates {
        Machine::Pressed { 0s },
        Machine::PressedCapturing { 0s, 0.18s },
        Machine::Latched { 0s },
        Machine::StopPending { 0s },
        Machine::StopPendingBroken { 0s },
    };
    for (const auto& state : deadlineStates) {
        Machine machine;
        machine.state = state;
        EXPECT_EQ(machine.handle(Event::deadline, nan), std::nullopt) << describe(state);
        EXPECT_EQ(describe(machine.state), describe(state));
    }
    {
        Machine machine;
        // With a NaN start time the limit is never reached, not even at 1e9 seconds, far beyond
        // 600s.
        machine.state = Machine::Latched { nan };
        EXPECT_EQ(machine.handle(Event::deadline, 1e9s), std::nullopt);
    }
}
