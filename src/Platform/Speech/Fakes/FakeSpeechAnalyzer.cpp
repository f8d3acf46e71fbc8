/*
 * Plays back a scripted analysis: the probe holds both the script and the record, and the analyser
 * forwards each request to it. Outcomes go through the main loop and are checked against the
 * probe's flags when they run, not when they are posted. The usual path is start, results emitted
 * by the test or by finalisation, then a single end.
 */
#include "Platform/Speech/Fakes/FakeSpeechAnalyzer.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Invariant.h"

namespace Platform::Speech {

using Probe = FakeSpeechAnalyzer::Probe;

const std::vector<AnalyzerInput>& Probe::receivedInput()
{
    std::lock_guard lock(mutex);
    if (input) {
        // Moves queued pieces into the lasting record, so repeated calls return the earlier pieces
        // again plus the new ones. A cancelled input yields nothing more.
        while (auto piece = input->tryNext())
            received.push_back(std::move(*piece));
    }
    return received;
}

bool Probe::inputFinished() const { return input && input->isFinished(); }

void Probe::emit(SpeechTranscriptionResult result)
{
    loop.post([this, result = std::move(result)] {
        if (!destroyed && !resultsEnded && handlers.onResult)
            handlers.onResult(result);
    });
}

void Probe::endResults(std::exception_ptr error)
{
    loop.post([this, error] {
        if (destroyed || resultsEnded)
            return;
        resultsEnded = true;
        // The handler is moved out and the rest cleared before the call, so the callbacks are
        // released once the end has been told.
        auto onEnd = std::move(handlers.onEnd);
        handlers = {};
        if (onEnd)
            onEnd(error);
    });
}

FakeSpeechAnalyzer::FakeSpeechAnalyzer(Platform::Async::MainLoop& loop, std::shared_ptr<Probe> probe)
    : m_loop(loop)
    , m_probe(std::move(probe))
{
}

FakeSpeechAnalyzer::~FakeSpeechAnalyzer()
{
    // Set before the input is cancelled; callbacks already posted see it and do nothing.
    m_probe->destroyed = true;
    if (m_probe->input)
        m_probe->input->cancel();
}

void FakeSpeechAnalyzer::bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion)
{
    m_loop.post([probe = m_probe, completion = std::move(completion)] {
        if (!probe->destroyed)
            completion(probe->audioFormat);
    });
}

void FakeSpeechAnalyzer::start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
    std::function<void(std::exception_ptr)> completion)
{
    TAVRIN_INVARIANT(!m_probe->started, "FakeSpeechAnalyzer::start: started twice");
    m_probe->started = true;
    {
        std::lock_guard lock(m_probe->mutex);
        m_probe->input = std::move(input);
    }
    // A scripted start error leaves the handlers empty, so later emitted results reach nobody.
    if (!m_probe->startError)
        m_probe->handlers = std::move(handlers);
    m_loop.post([probe = m_probe, completion = std::move(completion)] {
        if (!probe->destroyed)
            completion(probe->startError);
    });
}

void FakeSpeechAnalyzer::finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion)
{
    std::shared_ptr<AnalyzerInputSequence> input;
    {
        std::lock_guard lock(m_probe->mutex);
        ++m_probe->finalizeCount;
        input = m_probe->input;
    }
    if (input)
        input->finish();
    m_loop.post([probe = m_probe, completion = std::move(completion)] {
        if (probe->destroyed)
            return;
        if (probe->started && !probe->startError) {
            for (const SpeechTranscriptionResult& result : probe->resultsOnFinalize)
                probe->emit(result);
            probe->endResults(probe->finalizeError);
        }
        // emit() and endResults() only post, so calling the completion here would overtake them.
        // Posting once more queues it behind: with two scripted results the loop runs first
        // result, second result, end, completion.
        if (completion) {
            // After the results posted above.
            probe->loop.post([probe, completion] {
                if (!probe->destroyed)
                    completion(probe->finalizeError);
            });
        }
    });
}

} // namespace Platform::Speech
