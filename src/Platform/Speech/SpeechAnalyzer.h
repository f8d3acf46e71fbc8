// SpeechAnalyzer.h - one streaming recognition: audio in through an AnalyzerInputSequence, results
// out on the main loop.
//
// Made by SpeechService::makeAnalyzer() for one transcriber (locale and options). Every member is
// called on the main thread except finalizeAndFinishThroughEndOfInput(), which any thread may call
// (the feeding task runs off the main thread). Completions and result handlers run on the main loop,
// never inside the call that registers them, and never after the analyser has been destroyed.
// Destroying the analyser stops recognition (its input is cancelled) without waiting for it.
#pragma once

#include "Platform/Speech/AnalyzerAudioFormat.h"
#include "Platform/Speech/AnalyzerInputSequence.h"
#include "Platform/Speech/SpeechTranscriptionResult.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Platform::Speech {

// The transcriber's result sequence, delivered on the main loop.
struct TranscriberResultHandlers {
    // Each result, in order.
    std::function<void(SpeechTranscriptionResult)> onResult;
    // Once, after the last result: null when the results ended normally (the input ended and was
    // finalised), else the failure of the recogniser (a SpeechError).
    std::function<void(std::exception_ptr)> onEnd;
};

class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;

    // The best audio format the transcriber takes, or nullopt when none is ready yet.
    virtual void bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion) = 0;

    // Starts recognising `input` (pieces in the format above). `handlers` are kept until the results
    // end or the analyser is destroyed. `completion` gets null once the recogniser runs, or the
    // failure (a SpeechError of kind startFailed); after a failure no result handler is called.
    // Called at most once per analyser.
    virtual void start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
        std::function<void(std::exception_ptr)> completion)
        = 0;

    // Ends the input, recognises what is left of it, delivers the last final result and ends the
    // results; then calls `completion` (may be empty) on the main loop with null or the failure.
    // Any thread. Before start() it completes at once with null.
    virtual void finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion) = 0;
};

} // namespace Platform::Speech
