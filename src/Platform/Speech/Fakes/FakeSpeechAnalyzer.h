// FakeSpeechAnalyzer.h - a scripted SpeechAnalyzer for tests, steered through its shared Probe.
//
// The engine owns the analyser; the test keeps the Probe (FakeSpeechService::analyzers()), which
// records what the analyser was asked and emits results when the test says so. Results, ends and
// completions are posted to the main loop and dropped once the analyser is destroyed, as in the
// real backend. Main thread, except finalizeAndFinishThroughEndOfInput() (any thread).
#pragma once

#include "Platform/Speech/SpeechAnalyzer.h"
#include "Platform/Speech/TranscriberOptions.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Speech {

class FakeSpeechAnalyzer final : public SpeechAnalyzer {
public:
    struct Probe {
        explicit Probe(Platform::Async::MainLoop& mainLoop)
            : loop(mainLoop)
        {
        }

        // Script, set before the analyser is used.
        std::optional<AnalyzerAudioFormat> audioFormat = AnalyzerAudioFormat {};
        std::exception_ptr startError;
        // Emitted, then the results end, when finalisation is asked for.
        std::vector<SpeechTranscriptionResult> resultsOnFinalize;
        std::exception_ptr finalizeError;

        // Record.
        TranscriberOptions options;
        bool started = false;
        bool destroyed = false;
        int finalizeCount = 0;

        // Drains what the feeding side has sent so far and returns everything received since start.
        const std::vector<AnalyzerInput>& receivedInput();
        bool inputFinished() const;

        // Test side: deliver a result / end the results (null = normally) through the main loop.
        void emit(SpeechTranscriptionResult result);
        void endResults(std::exception_ptr error = nullptr);

        Platform::Async::MainLoop& loop;
        std::shared_ptr<AnalyzerInputSequence> input;
        TranscriberResultHandlers handlers;
        bool resultsEnded = false;
        std::mutex mutex; // guards finalizeCount and received between the feeding thread and the test
        std::vector<AnalyzerInput> received;
    };

    FakeSpeechAnalyzer(Platform::Async::MainLoop& loop, std::shared_ptr<Probe> probe);
    ~FakeSpeechAnalyzer() override;

    void bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion) override;
    void start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
        std::function<void(std::exception_ptr)> completion) override;
    void finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion) override;

private:
    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<Probe> m_probe;
};

} // namespace Platform::Speech
