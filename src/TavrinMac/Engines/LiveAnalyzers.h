// LiveAnalyzers.h - counts the speech analysers an engine's transcriptions still hold, so shutdown
// can wait for the last one before its speech service goes.
//
// An analyser finishes its final pass after the dictation is done (up to about a second) and is
// released on the main loop afterwards. Any thread.
#pragma once

#include "Platform/Async/OneShot.h"
#include "Platform/Async/Task.h"
#include "Platform/Speech/SpeechAnalyzer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace TavrinMac {

class LiveAnalyzers : public std::enable_shared_from_this<LiveAnalyzers> {
public:
    static std::shared_ptr<LiveAnalyzers> create();

    // Shares `analyzer`; counted until the last reference is dropped.
    std::shared_ptr<Platform::Speech::SpeechAnalyzer> adopt(std::unique_ptr<Platform::Speech::SpeechAnalyzer> analyzer);

    // Completes when no adopted analyser is left (at once when none is).
    Platform::Async::Task<void> allReleased();

    std::size_t count() const;

private:
    LiveAnalyzers() = default;
    void released();

    mutable std::mutex m_mutex;
    std::size_t m_live = 0;
    std::vector<Platform::Async::OneShot<void>> m_waiters;
};

} // namespace TavrinMac
