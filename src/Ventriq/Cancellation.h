// Cancellation.h - how the engine's blocking stages notice that their caller gave up.
//
// A transcription runs its stages on a worker thread; the caller keeps a std::stop_source and the
// stages check its token before each prediction. A default token is never cancelled.
#pragma once

#include "Platform/Async/CancellationError.h"

#include <stop_token>

namespace Ventriq {

// Throws Platform::Async::CancellationError when stop has been requested. Any thread.
inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw Platform::Async::CancellationError();
}

} // namespace Ventriq
