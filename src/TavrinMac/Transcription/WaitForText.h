// WaitForText.h - waits on the main loop until recognised text is there, then lets late results settle.
#pragma once

#include "Platform/Async/Task.h"

#include <functional>
#include <string>

namespace TavrinMac {

// Polls `text` every 0.25 s until it is non-empty, `streamEnded` says the result stream is over, the task
// is cancelled, or `timeout` seconds (measured on the wall clock from the call) have passed. When text is
// there it waits a further 0.5 s so late results can arrive, and then, while the stream is still open, for
// its end: a recogniser's final pass over a long utterance lands well after the key is released and is
// the exact text. That wait ends `finalResultLimit` seconds after the call (or at `timeout`, if sooner).
// Returns the text at that point, trimmed of white space and line breaks at both ends. Never fails. Sleeps
// run on the loop's continuous clock; both functions are called on the loop's thread. Must run in a task
// on `loop`.
inline constexpr double finalResultLimit = 3;
inline constexpr double finalResultPollSeconds = 0.05;

Platform::Async::Task<std::string> waitForText(Platform::Async::MainLoop& loop, double timeout,
    std::function<std::string()> text, std::function<bool()> streamEnded);

} // namespace TavrinMac
