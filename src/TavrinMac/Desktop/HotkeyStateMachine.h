// HotkeyStateMachine.h - what a sequence of hotkey presses and releases means.
//
// One binding serves three gestures: hold to talk (recording starts after `armDelay` and stops at
// the release), tap to toggle (a short press and release starts a hands-free recording, the next
// press and release stops it) and shortcut use (the bound modifier used with another key: nothing
// starts, and a recording begun by that hold is cancelled). A plain value without clock, timer or
// callback: the hotkey service feeds it events stamped with the time on the wall clock, schedules its
// deadline event and turns the returned action into an intent. Any thread; not shared.
#pragma once

#include <chrono>
#include <optional>
#include <variant>

namespace TavrinMac {

struct HotkeyStateMachine {
    // Times (since the service's reference date) and spans alike. A double count keeps the comparisons
    // exact and lets a time that is not a number through.
    using Seconds = std::chrono::duration<double>;

    // Key held, recording not started yet.
    struct Pressed {
        Seconds downAt;
        friend bool operator==(const Pressed&, const Pressed&) = default;
    };
    // Key still held, recording running.
    struct PressedCapturing {
        Seconds downAt;
        Seconds captureStartedAt;
        friend bool operator==(const PressedCapturing&, const PressedCapturing&) = default;
    };
    // Key released, hands-free recording running.
    struct Latched {
        Seconds captureStartedAt;
        friend bool operator==(const Latched&, const Latched&) = default;
    };
    // Recording running, key pressed again to stop it.
    struct StopPending {
        Seconds captureStartedAt;
        friend bool operator==(const StopPending&, const StopPending&) = default;
    };
    // The stopping press turned into a shortcut use; recording running.
    struct StopPendingBroken {
        Seconds captureStartedAt;
        friend bool operator==(const StopPendingBroken&, const StopPendingBroken&) = default;
    };
    // Nothing held, nothing recording.
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    // A hold turned into a shortcut use; waits for the release.
    struct PressedBroken {
        friend bool operator==(const PressedBroken&, const PressedBroken&) = default;
    };

    using State = std::variant<Pressed, PressedCapturing, Latched, StopPending, StopPendingBroken, Idle, PressedBroken>;

    enum class Event {
        keyDown, // the bound key or chord went down
        keyUp, // it went up
        deadline, // the scheduled deadline was reached
        otherInput, // another key, modifier, click or scroll while the bound key is involved
    };

    enum class Action {
        start, // begin a recording
        stop, // end the recording and deliver it
        cancel, // end the recording and discard it
    };

    // How long a press must be held before recording starts (180 ms for a single modifier, 0 for a chord).
    Seconds armDelay = std::chrono::milliseconds(180);
    // A release less than this long after the press is a tap.
    Seconds tapThreshold = std::chrono::milliseconds(400);
    // A recording is stopped this long after it started, in every recording state.
    Seconds maxRecordingDuration = std::chrono::minutes(10);
    State state = Idle {};

    // Moves `state` for `event` at time `now` and returns the action to take, if any.
    // Comparisons are exact: a release exactly `tapThreshold` after the press is not a tap, a
    // deadline exactly at its due time fires; with a time that is not a number, a release is not a
    // tap and a deadline does not fire.
    std::optional<Action> handle(Event event, Seconds now);

    // Whether a recording exists in this state.
    bool isRecording() const;
};

} // namespace TavrinMac
