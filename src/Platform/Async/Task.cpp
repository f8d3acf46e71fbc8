/*
 * Sorts and logs the exception that ended a started task.
 */
#include "Platform/Async/Task.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Foundation/Logger.h"

#include <string>

namespace Platform::Async::detail {

void reportUncaughtException(std::exception_ptr error)
{
    static const Platform::Foundation::Logger logger("org.tavrin.async", "Async");
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown for the handlers to
        // sort by type; a propagated cancellation leaves no log line.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        // A cancelled task that let its cancellation propagate ended as asked.
    } catch (const std::exception& e) {
        logger.error(std::string("A task ended with an uncaught exception: ") + e.what());
    } catch (...) {
        logger.error("A task ended with an uncaught exception of unknown type");
    }
}

} // namespace Platform::Async::detail
