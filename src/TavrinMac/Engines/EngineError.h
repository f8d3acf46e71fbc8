// EngineError.h - failure of an engine operation (no model, time-out, recognition failed).
//
// Thrown by the engine layer and the batch engines; what() is the fixed user-facing text (not
// translated). Equality compares the kind. Any thread.
#pragma once

#include <exception>

namespace TavrinMac {

class EngineError : public std::exception {
public:
    enum class Kind {
        modelNotLoaded,
        transcriptionTimeout,
        transcriptionFailed,
    };

    explicit EngineError(Kind kind)
        : m_kind(kind)
    {
    }
    static EngineError modelNotLoaded() { return EngineError(Kind::modelNotLoaded); }
    static EngineError transcriptionTimeout() { return EngineError(Kind::transcriptionTimeout); }
    static EngineError transcriptionFailed() { return EngineError(Kind::transcriptionFailed); }

    Kind kind() const { return m_kind; }
    // "Speech model not loaded", "Transcription timed out" or "Transcription failed".
    const char* what() const noexcept override;

    friend bool operator==(const EngineError& a, const EngineError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace TavrinMac
