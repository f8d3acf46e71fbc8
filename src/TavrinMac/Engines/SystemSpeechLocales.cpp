/*
 * Adapts the service's callback-style locale query to an awaitable task: the callback completes a
 * OneShot that the coroutine awaits.
 */
#include "TavrinMac/Engines/SystemSpeechLocales.h"

#include "Platform/Async/OneShot.h"

namespace TavrinMac {

namespace {

    Platform::Async::Task<std::vector<std::string>> readLocales(
        std::shared_ptr<Platform::Speech::SpeechService> service)
    {
        Platform::Async::OneShot<std::vector<std::string>> listed;
        service->supportedLocales(
            [listed](std::vector<std::string> identifiers) { listed.complete(std::move(identifiers)); });
        std::vector<std::string> identifiers = co_await listed;
        co_return identifiers;
    }

} // namespace

std::function<Platform::Async::Task<std::vector<std::string>>()> systemSpeechLocaleReader(
    std::shared_ptr<Platform::Speech::SpeechService> service)
{
    // The service is passed by value, so the coroutine holds its own reference and does not depend
    // on the reader staying alive.
    return [service] { return readLocales(service); };
}

} // namespace TavrinMac
