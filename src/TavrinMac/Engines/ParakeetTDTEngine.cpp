/*
 * Turns finished audio into text by resampling it, padding it to whole windows and running a
 * RecognitionJob through the SerialGate on the recognition queue. The calling coroutine waits on
 * the job's outcome, which is settled by the worker or by a main-loop timer, whichever comes
 * first. A timed-out job is only flagged as abandoned: the worker notices between windows, and the
 * gate stays occupied until then. load() must have stored a model before transcribeAudio() can
 * work.
 */
#include "TavrinMac/Engines/ParakeetTDTEngine.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Async/Offload.h"
#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/LinearResampler.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <span>

namespace TavrinMac {

using Platform::Async::Duration;
using Platform::Async::MainLoop;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Async::TimerId;
using Platform::Async::WorkPriority;
using Platform::Async::WorkQueue;

namespace {

    constexpr int recognitionRate = 16'000;

    // One batch call's work, shared by the worker that runs it and the time limit that may abandon it.
    struct RecognitionJob {
        // The job's own reference, so releaseModel() during a call does not take the recogniser
        // away from the worker.
        std::shared_ptr<ParakeetASR::ParakeetASRModel> model;
        // Already padded to whole windows.
        std::vector<float> samples;
        std::size_t windows = 0;
        OneShot<std::string> outcome;
        std::atomic<bool> abandoned { false };

        void run()
        {
            std::string joined;
            for (std::size_t index = 0; index < windows; ++index) {
                // A call that lost to its time limit wants no more text; stop so the next call can start.
                if (abandoned.load())
                    return;
                // Stays inside the buffer because transcribeAudio() has resized samples to exactly
                // windows * windowLength.
                std::span<const float> window(
                    samples.data() + index * ParakeetTDTEngine::windowLength, ParakeetTDTEngine::windowLength);
                std::string text;
                try {
                    text = model->transcribe(window, recognitionRate);
                } catch (...) {
                    // One failing window fails the whole call; text from earlier windows is
                    // discarded.
                    outcome.fail(std::current_exception());
                    return;
                }
                // Skipped before the separator is added, so window texts "a", "" and "b" join to
                // "a b" with a single space.
                if (text.empty())
                    continue;
                if (!joined.empty())
                    joined += ' ';
                joined += text;
            }
            if (joined.empty())
                outcome.fail(EngineError::transcriptionFailed());
            else
                outcome.complete(std::move(joined));
        }
    };

    // Cancels the timer however the coroutine ends, by return or by exception, so a finished call
    // leaves no pending time limit that keeps the job and its samples in memory.
    struct TimerGuard {
        MainLoop& loop;
        TimerId timer;
        ~TimerGuard() { loop.cancel(timer); }
    };

} // namespace

// Runs submitted work on the queue one piece at a time, in order of submission. Any thread.
class ParakeetTDTEngine::SerialGate : public std::enable_shared_from_this<SerialGate> {
public:
    explicit SerialGate(WorkQueue& queue)
        : m_queue(queue)
    {
    }

    void submit(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            // A set m_running means a piece is queued or executing, and its completion step will
            // pick up whatever is appended here.
            if (m_running) {
                m_pending.push_back(std::move(work));
                return;
            }
            m_running = true;
        }
        start(std::move(work));
    }

private:
    void start(std::function<void()> work)
    {
        // Keeps the gate alive while its work is on the queue, even when the engine that owned it
        // is gone.
        auto self = shared_from_this();
        m_queue.submit(
            [self, work = std::move(work)]() mutable {
                work();
                // Releases what the finished piece captured, such as a job with its audio and
                // model reference, before the next piece is looked up.
                work = nullptr;
                std::function<void()> next;
                {
                    std::lock_guard lock(self->m_mutex);
                    if (self->m_pending.empty()) {
                        // Cleared under the same lock that found the list empty. Otherwise a
                        // submit() in between could append work that nobody would start.
                        self->m_running = false;
                        return;
                    }
                    next = std::move(self->m_pending.front());
                    self->m_pending.pop_front();
                }
                // The next piece goes back through the queue instead of running in a loop here, so
                // other work on the queue gets a turn between calls.
                self->start(std::move(next));
            },
            WorkPriority::userInitiated);
    }

    WorkQueue& m_queue;
    std::mutex m_mutex;
    bool m_running = false;
    std::deque<std::function<void()>> m_pending;
};

const std::string& ParakeetTDTEngine::modelRepository()
{
    static const std::string repository = "tavrin-models/parakeet-tdt-v3-int8-5s";
    return repository;
}

const std::set<std::string>& ParakeetTDTEngine::supportedLanguageCodes()
{
    static const std::set<std::string> codes { "en", "de", "fr", "es", "it", "pt", "nl", "pl", "ru", "cs", "hu", "ro",
        "bg", "hr", "sr", "el", "tr", "no", "sv", "da", "fi", "is", "sk", "sl", "uk" };
    return codes;
}

std::size_t ParakeetTDTEngine::windowCount(std::size_t sampleCount)
{
    // Rounds up: 0 samples make 0 windows, 79,840 make 1 and 79,841 make 2.
    return (sampleCount + windowLength - 1) / windowLength;
}

Duration ParakeetTDTEngine::timeLimit(std::size_t windowCount)
{
    // One or two windows get the 30-second floor; three get 45 seconds.
    const double seconds = std::max(30.0, 15.0 * static_cast<double>(windowCount));
    return Platform::Async::seconds(seconds);
}

ParakeetTDTEngine::ParakeetTDTEngine(MainLoop& loop, WorkQueue& recognitionQueue, ModelLoader loader)
    : m_loop(loop)
    , m_queue(recognitionQueue)
    , m_loader(loader ? std::move(loader)
                      : ModelLoader([&recognitionQueue](std::string modelId,
                                        ParakeetASR::ParakeetASRModel::ProgressHandler progressHandler) {
                            return ParakeetASR::ParakeetASRModel::fromPretrained(
                                recognitionQueue, std::move(modelId), std::move(progressHandler));
                        }))
    , m_gate(std::make_shared<SerialGate>(recognitionQueue))
{
}

ParakeetTDTEngine::~ParakeetTDTEngine() = default;

Task<void> ParakeetTDTEngine::load(Progress progress)
{
    auto handler = [progress](double fraction, const std::string&) {
        if (progress)
            progress(fraction < downloadLoadBoundary ? "download" : "load", fraction);
    };
    Task<std::shared_ptr<ParakeetASR::ParakeetASRModel>> loading = m_loader(modelRepository(), std::move(handler));
    std::shared_ptr<ParakeetASR::ParakeetASRModel> model = co_await loading;
    if (!model)
        throw EngineError::modelNotLoaded();

    auto warmUp = [model] {
        std::vector<float> silence(windowLength, 0.0f);
        try {
            (void)model->transcribe(silence, recognitionRate);
        } catch (...) {
            // A failed warm-up only means the first real call pays the start-up cost.
        }
    };
    // Runs on the recognition queue directly, not through the gate. The main thread stays free
    // meanwhile, and load() does not finish before the warm-up has.
    co_await Platform::Async::offload(m_queue, std::move(warmUp), WorkPriority::userInitiated);
    // Stored last, so calls made during loading still use the earlier model, or fail with
    // modelNotLoaded if there is none.
    m_model = std::move(model);
}

Task<void> ParakeetTDTEngine::prepare(Platform::Locale::Locale) { co_return; }

Task<std::string> ParakeetTDTEngine::transcribeAudio(
    std::vector<float> samples, int sampleRate, Platform::Locale::Locale)
{
    std::shared_ptr<ParakeetASR::ParakeetASRModel> model = m_model;
    if (!model)
        throw EngineError::modelNotLoaded();
    if (sampleRate != recognitionRate)
        samples = resampleLinear(std::move(samples), sampleRate, recognitionRate);
    // Checked after resampling, because a non-positive rate or a very short input can also leave
    // nothing to recognise.
    if (samples.empty())
        throw EngineError::transcriptionFailed();

    auto job = std::make_shared<RecognitionJob>();
    job->model = std::move(model);
    job->windows = windowCount(samples.size());
    // For example, 100,000 samples make 2 windows, so the buffer grows to 159,680 with 59,680
    // zeros at the end. The window count has to be taken before this resize.
    samples.resize(job->windows * windowLength, 0.0f);
    job->samples = std::move(samples);

    // The flag is checked first because the limit may have passed while the job was waiting behind
    // an earlier call; such a job gives up its turn without touching the model.
    m_gate->submit([job] {
        if (!job->abandoned.load())
            job->run();
    });
    // The clock starts at submission, so time spent waiting in the gate counts towards the limit.
    TimerGuard limit { m_loop, m_loop.postAfter(timeLimit(job->windows), [job] {
                          job->abandoned.store(true);
                          job->outcome.fail(EngineError::transcriptionTimeout());
                      }) };
    OneShot<std::string> outcome = job->outcome;
    std::string text = co_await outcome;
    co_return text;
}

} // namespace TavrinMac
