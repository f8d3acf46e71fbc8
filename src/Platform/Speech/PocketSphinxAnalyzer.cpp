/*
 * Runs one transcription on a background thread and reports it on the main loop. Starting hands
 * the input queue and handlers to a shared session; the thread finds the model, borrows a decoder
 * and feeds it pieces until the input ends. Finalising only closes the input and stores its
 * completion, which is called after the decoder has given its last result. Destroying the analyser
 * silences deliveries and cancels the input, while the session lives on until the thread and
 * posted calls let go.
 */
#include "Platform/Speech/PocketSphinxAnalyzer.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Speech/BackgroundThreads.h"
#include "Platform/Speech/InstalledSpeechModel.h"
#include "Platform/Speech/PocketSphinxDecoder.h"
#include "Platform/Speech/PocketSphinxModelPool.h"
#include "Platform/Speech/SpeechError.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Platform::Speech {

using Platform::Async::MainLoop;

// State shared by the analyser (main thread) and its decoding thread.
struct PocketSphinxAnalyzer::Session {
    explicit Session(MainLoop& mainLoop)
        : loop(mainLoop)
    {
    }

    MainLoop& loop;
    // Set once, before the decoding thread is started, so that thread reads the pointer without
    // the lock.
    std::shared_ptr<AnalyzerInputSequence> input;

    // Main thread only: false once the analyser is gone, so nothing is delivered after that.
    bool alive = true;
    // Used on the main thread only, and emptied at the end or on a failed start, which releases
    // whatever the callbacks captured.
    TranscriberResultHandlers handlers;

    // Guards the members below, which a finalise request and the decoding thread may touch at the
    // same time.
    std::mutex mutex;
    bool started = false;
    bool ended = false;
    std::exception_ptr endError;
    std::vector<std::function<void(std::exception_ptr)>> finalizeCompletions;

    // Runs `function` on the main loop unless the analyser has been destroyed by then.
    void deliver(std::function<void(Session&)> function)
    {
        // The posted call owns a strong reference, so the session outlives the analyser until it
        // has run. The alive flag is tested on the main loop, not here on the calling thread.
        loop.post([self = shared_from(this), function = std::move(function)] {
            if (self->alive)
                function(*self);
        });
    }

    void deliverResult(SpeechTranscriptionResult result)
    {
        deliver([result = std::move(result)](Session& session) {
            if (session.handlers.onResult)
                session.handlers.onResult(result);
        });
    }

    // Closes the session from the decoding thread: the end handler is told first, then each
    // waiting finalise completion, all with the same error.
    void end(std::exception_ptr error)
    {
        std::vector<std::function<void(std::exception_ptr)>> completions;
        {
            std::lock_guard lock(mutex);
            ended = true;
            endError = error;
            // Setting the flag and taking the list under one lock leaves no gap: a finalise
            // request is either in this list or sees the ended flag and answers itself.
            completions.swap(finalizeCompletions);
        }
        deliver([error](Session& session) {
            auto onEnd = std::move(session.handlers.onEnd);
            session.handlers = {};
            if (onEnd)
                onEnd(error);
        });
        for (auto& completion : completions)
            deliver([error, completion = std::move(completion)](Session&) { completion(error); });
    }

    static std::shared_ptr<Session> shared_from(Session* session) { return session->self.lock(); }
    // Weak, because a strong pointer to itself would keep the session alive forever. The
    // analyser's constructor sets it, and deliver() depends on it.
    std::weak_ptr<Session> self;
};

namespace {

    using Session = PocketSphinxAnalyzer::Session;

    // Body of the decoding thread. It has two stages: failures while getting the decoder go to the
    // start completion, later ones to the end handler.
    void decode(const std::shared_ptr<Session>& session, PocketSphinxModelPool& pool,
        const std::filesystem::path& modelRoot, const TranscriberOptions& options,
        std::function<void(std::exception_ptr)> startCompletion)
    {
        PocketSphinxModelPool::Lease decoder;
        try {
            auto model = findInstalledSpeechModel(modelRoot, options.locale);
            if (!model)
                throw SpeechError(SpeechError::Kind::startFailed,
                    "The speech data for " + options.locale + " is not installed on this computer.");
            decoder = pool.acquire(*model);
        } catch (...) {
            session->deliver([error = std::current_exception(), startCompletion](Session& s) {
                // Handlers are dropped before the completion runs, so a failed start is reported
                // through the completion alone, with no result or end call.
                s.handlers = {};
                startCompletion(error);
            });
            std::lock_guard lock(session->mutex);
            session->ended = true;
            return;
        }
        // Posted before the first piece is read, so the start completion is queued ahead of every
        // result.
        session->deliver([startCompletion](Session&) { startCompletion(nullptr); });

        // Removes times from finished results when the options did not ask for them. Interim
        // results below are built without times and need no such step.
        auto withoutTimes = [&options](SpeechTranscriptionResult result) {
            if (!options.reportsAudioTimeRanges) {
                for (TranscriptionRun& run : result.runs)
                    run.audioTimeRange.reset();
                result.range.reset();
            }
            return result;
        };
        try {
            std::string lastHypothesis;
            // Blocks between pieces. The loop ends when the input is finished and drained, or at
            // once when it is cancelled.
            while (auto piece = session->input->next()) {
                auto step = decoder->process(piece->samples, options.reportsVolatileResults);
                if (step.finished) {
                    // Forgetting the last guess lets the next utterance begin with the same words
                    // and still be reported.
                    lastHypothesis.clear();
                    session->deliverResult(withoutTimes(std::move(*step.finished)));
                } else if (step.hypothesis && !step.hypothesis->empty() && *step.hypothesis != lastHypothesis) {
                    // An unchanged guess is not sent again: "hello", "hello", "hello world" gives
                    // two interim results. Each carries the whole guess so far, not just the new
                    // words.
                    lastHypothesis = *step.hypothesis;
                    SpeechTranscriptionResult result;
                    // The leading space separates this guess from text the decoder has already
                    // emitted; the first one has none.
                    result.runs.push_back({ (decoder->hasEmittedText() ? " " : "") + lastHypothesis, std::nullopt });
                    session->deliverResult(std::move(result));
                }
            }
            // The decoder goes back to the pool before the end is told, so the next dictation finds it.
            if (session->input->isCancelled()) {
                // Cancelled input skips the decoder's finish(), so no last result is produced, and
                // it counts as a normal end with a null error.
                decoder = {};
                session->end(nullptr);
                return;
            }
            // Speech still held by the decoder when the input ends comes out here, and must be
            // posted before end() clears the handlers.
            if (auto last = decoder->finish())
                session->deliverResult(withoutTimes(std::move(*last)));
            decoder = {};
            session->end(nullptr);
        } catch (...) {
            decoder = {};
            // Nobody reads the input after a failure. Cancelling drops the backlog and makes the
            // producer's later pieces be ignored instead of piling up.
            session->input->cancel();
            session->end(std::current_exception());
        }
    }

} // namespace

PocketSphinxAnalyzer::PocketSphinxAnalyzer(MainLoop& loop, BackgroundThreads& threads,
    std::shared_ptr<PocketSphinxModelPool> models, std::filesystem::path modelRoot, TranscriberOptions options)
    : m_loop(loop)
    , m_threads(threads)
    , m_models(std::move(models))
    , m_modelRoot(std::move(modelRoot))
    , m_options(std::move(options))
    , m_session(std::make_shared<Session>(loop))
{
    m_session->self = m_session;
}

PocketSphinxAnalyzer::~PocketSphinxAnalyzer()
{
    // Calls already posted check this flag and do nothing. Cancelling the input then wakes a
    // thread waiting in next(), so it can return the decoder without anyone waiting for it here.
    m_session->alive = false;
    if (m_session->input)
        m_session->input->cancel();
}

void PocketSphinxAnalyzer::bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion)
{
    // The model lookup reads the disk, so it runs off the main thread. An uninstalled locale gives
    // nullopt.
    m_threads.run([session = m_session, root = m_modelRoot, locale = m_options.locale, completion]() mutable {
        std::optional<AnalyzerAudioFormat> format;
        if (findInstalledSpeechModel(root, locale))
            format = AnalyzerAudioFormat { PocketSphinxDecoder::modelSampleRate, 1, AnalyzerSampleType::int16 };
        session->deliver([format, completion = std::move(completion)](Session&) { completion(format); });
    });
}

void PocketSphinxAnalyzer::start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
    std::function<void(std::exception_ptr)> completion)
{
    TAVRIN_INVARIANT(m_loop.isMainThread(), "PocketSphinxAnalyzer::start: main thread only");
    TAVRIN_INVARIANT(input != nullptr, "PocketSphinxAnalyzer::start: no input");
    {
        std::lock_guard lock(m_session->mutex);
        TAVRIN_INVARIANT(!m_session->started, "PocketSphinxAnalyzer::start: started twice");
        m_session->started = true;
        m_session->input = std::move(input);
    }
    m_session->handlers = std::move(handlers);
    // Everything the thread needs is captured by value or shared pointer and never through this,
    // because decoding may go on after the analyser is destroyed.
    m_threads.run([session = m_session, models = m_models, root = m_modelRoot, options = m_options,
                      completion = std::move(completion)] { decode(session, *models, root, options, completion); });
}

void PocketSphinxAnalyzer::finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion)
{
    // Calling an empty std::function throws, so a missing completion becomes one that does
    // nothing.
    if (!completion)
        completion = [](std::exception_ptr) {};
    std::shared_ptr<AnalyzerInputSequence> input;
    {
        std::lock_guard lock(m_session->mutex);
        // No later end() will collect a completion in these states, so it is posted directly with
        // the stored error, which is null before a start.
        if (!m_session->started || m_session->ended) {
            m_session->deliver(
                [error = m_session->endError, completion = std::move(completion)](Session&) { completion(error); });
            return;
        }
        m_session->finalizeCompletions.push_back(std::move(completion));
        input = m_session->input;
    }
    // Called after the lock is released. Pieces already queued are still decoded, and the stored
    // completion runs once end() has been reached.
    input->finish();
}

} // namespace Platform::Speech
