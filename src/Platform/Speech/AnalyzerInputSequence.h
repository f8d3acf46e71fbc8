// AnalyzerInputSequence.h - the unbounded queue of audio from the feeding task to an analyser.
//
// The producer (any thread) yields pieces and finishes; the analyser (its own thread) takes them in
// order. cancel() is the consumer's end: the backlog is dropped and later pieces are ignored.
// Shared by the producer and the analyser (std::shared_ptr); every member is thread-safe.
#pragma once

#include "Platform/Speech/AnalyzerInput.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace Platform::Speech {

class AnalyzerInputSequence {
public:
    // Appends a piece; ignored after finish() or cancel().
    void yield(AnalyzerInput input);
    // Ends the input after the pieces already yielded. Idempotent.
    void finish();
    // Drops the backlog and ends the input at once; wakes a waiting next().
    void cancel();

    // Blocks until a piece is available or the input has ended (nullopt). Consumer thread only.
    std::optional<AnalyzerInput> next();
    // The next piece if one is queued, without waiting.
    std::optional<AnalyzerInput> tryNext();

    bool isFinished() const;
    bool isCancelled() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<AnalyzerInput> m_pending;
    bool m_finished = false;
    bool m_cancelled = false;
};

} // namespace Platform::Speech
