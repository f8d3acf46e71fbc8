#include "TavrinMac/Transcription/WaitForText.h"

#include "Platform/Async/SleepFor.h"
#include "TavrinMac/Text/Trimming.h"

#include <algorithm>
#include <chrono>

namespace TavrinMac {

namespace {

    using Platform::Async::currentTask;
    using Platform::Async::sleepFor;
    using Platform::Async::TaskHandle;

} // namespace

Platform::Async::Task<std::string> waitForText(Platform::Async::MainLoop& loop, double timeout,
    std::function<std::string()> text, std::function<bool()> streamEnded)
{
    using WallSeconds = std::chrono::duration<double>;
    const Platform::Async::Clocks& clocks = loop.clocks();
    const auto started = clocks.wallNow();
    // Compared in double seconds so that any time-out (also NaN or infinite) is well defined.
    const WallSeconds deadline = WallSeconds(clocks.wallNow().time_since_epoch()) + WallSeconds(timeout);
    TaskHandle self = co_await currentTask();

    for (;;) {
        if (self.isCancelled())
            break;
        if (!text().empty())
            break;
        if (streamEnded())
            break;
        if (!(WallSeconds(clocks.wallNow().time_since_epoch()) < deadline))
            break;
        // A sleep cut short by cancellation is fine: the next check ends the loop.
        co_await sleepFor(loop, Platform::Async::seconds(0.25));
    }

    std::string current = text();
    if (!current.empty()) {
        co_await sleepFor(loop, Platform::Async::seconds(0.5));
        // Compared as in the first loop; a time-out below the limit ends this wait sooner.
        const double limit = timeout >= finalResultLimit ? finalResultLimit : timeout;
        if (limit > 0) {
            const auto finalDeadline = started + Platform::Async::seconds(limit);
            while (!self.isCancelled() && !streamEnded() && clocks.wallNow() < finalDeadline) {
                const Platform::Async::Duration left = finalDeadline - clocks.wallNow();
                co_await sleepFor(loop, std::min(left, Platform::Async::seconds(finalResultPollSeconds)));
            }
        }
    }

    std::string settled = text();
    co_return trimmingWhitespaceAndNewlines(settled);
}

} // namespace TavrinMac
