// PocketSphinxAnalyzer.h - a SpeechAnalyzer that decodes on its own background thread.
//
// The thread takes a decoder from the service's model pool on start() (loading the model when none
// is resident), takes the input pieces in order, reports the decoder's
// current words as volatile results while an utterance is open and each utterance that its silence
// detection ends as a final result; the end of the input closes the last utterance. Silence is
// looked for once per input piece, so pieces should be capture-sized (a fraction of a second).
// Final results carry one run per word with its input-relative time range; volatile ones carry
// plain text only. A model that fails to load fails start() with SpeechError(startFailed).
// Destroying the analyser cancels its input; the thread then ends by itself (the service waits
// for it at shutdown).
#pragma once

#include "Platform/Speech/SpeechAnalyzer.h"
#include "Platform/Speech/TranscriberOptions.h"

#include <filesystem>
#include <memory>

namespace Platform::Async {
class MainLoop;
}

namespace Platform::Speech {

class BackgroundThreads;
class PocketSphinxModelPool;

class PocketSphinxAnalyzer final : public SpeechAnalyzer {
public:
    PocketSphinxAnalyzer(Platform::Async::MainLoop& loop, BackgroundThreads& threads,
        std::shared_ptr<PocketSphinxModelPool> models, std::filesystem::path modelRoot, TranscriberOptions options);
    ~PocketSphinxAnalyzer() override;

    void bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion) override;
    void start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
        std::function<void(std::exception_ptr)> completion) override;
    void finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion) override;

    struct Session;

private:
    Platform::Async::MainLoop& m_loop;
    BackgroundThreads& m_threads;
    std::shared_ptr<PocketSphinxModelPool> m_models;
    std::filesystem::path m_modelRoot;
    TranscriberOptions m_options;
    std::shared_ptr<Session> m_session;
};

} // namespace Platform::Speech
