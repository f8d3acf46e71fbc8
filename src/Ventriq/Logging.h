// Logging.h - the Whisper engine's logging switches.
#pragma once

namespace Ventriq {

class Logging {
public:
    // Minimum level of messages that are emitted; ordered by raw value.
    enum class LogLevel {
        debug = 1,
        info = 2,
        error = 3,
        none = 4,
    };
};

} // namespace Ventriq
