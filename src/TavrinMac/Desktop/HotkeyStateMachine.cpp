#include "TavrinMac/Desktop/HotkeyStateMachine.h"

namespace TavrinMac {

namespace {

    template <typename... Handlers> struct Overloaded : Handlers... {
        using Handlers::operator()...;
    };
    template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

std::optional<HotkeyStateMachine::Action> HotkeyStateMachine::handle(Event event, Seconds now)
{
    using Result = std::optional<Action>;
    const Seconds t = now;
    // The recording limit, shared by every recording state.
    auto limitReached = [&](Seconds captureStartedAt) { return t >= captureStartedAt + maxRecordingDuration; };
    auto stopAtLimit = [&](Seconds captureStartedAt) -> Result {
        if (!limitReached(captureStartedAt))
            return std::nullopt;
        state = Idle {};
        return Action::stop;
    };

    return std::visit(Overloaded {
                          [&](Idle) -> Result {
                              if (event != Event::keyDown)
                                  return std::nullopt;
                              if (armDelay <= Seconds::zero()) {
                                  state = PressedCapturing { t, t };
                                  return Action::start;
                              }
                              state = Pressed { t };
                              return std::nullopt;
                          },
                          [&](Pressed pressed) -> Result {
                              switch (event) {
                              case Event::keyDown:
                                  return std::nullopt;
                              case Event::keyUp:
                                  if (t - pressed.downAt < tapThreshold) {
                                      state = Latched { t };
                                      return Action::start;
                                  }
                                  state = Idle {};
                                  return std::nullopt;
                              case Event::deadline:
                                  if (t >= pressed.downAt + armDelay) {
                                      state = PressedCapturing { pressed.downAt, t };
                                      return Action::start;
                                  }
                                  return std::nullopt;
                              case Event::otherInput:
                                  state = PressedBroken {};
                                  return std::nullopt;
                              }
                              return std::nullopt;
                          },
                          [&](PressedCapturing capturing) -> Result {
                              switch (event) {
                              case Event::keyDown:
                                  return std::nullopt;
                              case Event::keyUp:
                                  if (t - capturing.downAt < tapThreshold) {
                                      state = Latched { capturing.captureStartedAt };
                                      return std::nullopt;
                                  }
                                  state = Idle {};
                                  return Action::stop;
                              case Event::deadline:
                                  return stopAtLimit(capturing.captureStartedAt);
                              case Event::otherInput:
                                  state = PressedBroken {};
                                  return Action::cancel;
                              }
                              return std::nullopt;
                          },
                          [&](Latched latched) -> Result {
                              switch (event) {
                              case Event::keyDown:
                                  state = StopPending { latched.captureStartedAt };
                                  return std::nullopt;
                              case Event::deadline:
                                  return stopAtLimit(latched.captureStartedAt);
                              case Event::keyUp:
                              case Event::otherInput:
                                  return std::nullopt;
                              }
                              return std::nullopt;
                          },
                          [&](StopPending pending) -> Result {
                              switch (event) {
                              case Event::keyUp:
                                  state = Idle {};
                                  return Action::stop;
                              case Event::deadline:
                                  return stopAtLimit(pending.captureStartedAt);
                              case Event::otherInput:
                                  state = StopPendingBroken { pending.captureStartedAt };
                                  return std::nullopt;
                              case Event::keyDown:
                                  return std::nullopt;
                              }
                              return std::nullopt;
                          },
                          [&](StopPendingBroken broken) -> Result {
                              switch (event) {
                              case Event::keyUp:
                                  state = Latched { broken.captureStartedAt };
                                  return std::nullopt;
                              case Event::deadline:
                                  return stopAtLimit(broken.captureStartedAt);
                              case Event::keyDown:
                              case Event::otherInput:
                                  return std::nullopt;
                              }
                              return std::nullopt;
                          },
                          [&](PressedBroken) -> Result {
                              if (event == Event::keyUp)
                                  state = Idle {};
                              return std::nullopt;
                          },
                      },
        state);
}

bool HotkeyStateMachine::isRecording() const
{
    return std::holds_alternative<PressedCapturing>(state) || std::holds_alternative<Latched>(state)
        || std::holds_alternative<StopPending>(state) || std::holds_alternative<StopPendingBroken>(state);
}

} // namespace TavrinMac
