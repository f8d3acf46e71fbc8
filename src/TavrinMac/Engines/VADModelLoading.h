// VADModelLoading.h - loads the voice-activity model once, retrying network and unknown failures.
//
// An attempt checks the disk space, then runs the loader. A failed attempt raises the retry count
// and sets the failed flag; a failure classified as network or unknown is retried after count x 2
// seconds (2 s, then 4 s) on the loop's continuous clock, and after the third failed attempt none
// follows for the rest of the process. Other failures (too little space, cancellation) are not
// retried automatically but still count. Overlapping calls join the running attempt, retries
// included. The model type stays opaque (only shared pointers are handled), so tests use any type.
// Main thread; the owner must outlive every call.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/SleepFor.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/JoinedAttempt.h"

#include <functional>
#include <memory>

namespace TavrinMac {

template <class Model> class VADModelLoading {
public:
    // Fetches and loads the model; throws what failed.
    using Loader = std::function<Platform::Async::Task<std::shared_ptr<Model>>()>;
    // Fails (EngineDownloadError::insufficientSpace) when the model will not fit on disk.
    using SpaceCheck = std::function<Platform::Async::Task<void>()>;
    enum class Field { vad, vadLoadFailed, vadRetryCount };

    static constexpr int maximumFailedAttempts = 3;

    VADModelLoading(Platform::Async::MainLoop& loop, SpaceCheck spaceCheck, Loader loader)
        : m_loop(loop)
        , m_spaceCheck(std::move(spaceCheck))
        , m_loader(std::move(loader))
        , m_attempt(std::make_shared<JoinedAttempt>())
    {
    }

    // Called after each write that changes a field (every write of `vad`). Kept until replaced.
    void setOnChange(std::function<void(Field)> callback) { m_onChange = std::move(callback); }

    // The loaded model; once set it is never cleared.
    const std::shared_ptr<Model>& vad() const { return m_vad; }
    // True when the last attempt failed; false while one runs and after a success.
    bool vadLoadFailed() const { return m_loadFailed; }
    // Failed attempts since the last success.
    int vadRetryCount() const { return m_retryCount; }

    // Returns when the model is loaded, when an attempt failed without a retry, or at once when
    // attempts are exhausted or the model is there. Never fails.
    Platform::Async::Task<void> loadVADIfNeeded()
    {
        if (m_vad || m_retryCount >= maximumFailedAttempts)
            co_return;
        if (m_attempt->isRunning()) {
            Platform::Async::OneShot<bool> running = m_attempt->join();
            try {
                co_await running;
            } catch (...) {
                // The attempt's owner went away; there is nothing to report here.
            }
            co_return;
        }
        JoinedAttempt::Scope scope(m_attempt);
        Platform::Async::Task<void> attempts = runAttempts();
        co_await attempts;
        scope.succeeded();
    }

private:
    Platform::Async::Task<void> runAttempts()
    {
        for (;;) {
            if (m_vad || m_retryCount >= maximumFailedAttempts)
                co_return;
            setLoadFailed(false);
            std::exception_ptr failure;
            try {
                Platform::Async::Task<void> check = m_spaceCheck();
                co_await check;
                Platform::Async::Task<std::shared_ptr<Model>> loading = m_loader();
                std::shared_ptr<Model> model = co_await loading;
                if (!model)
                    throw EngineError::modelNotLoaded();
                m_vad = std::move(model);
                notify(Field::vad);
                setRetryCount(0);
                co_return;
            } catch (...) {
                failure = std::current_exception();
            }
            setRetryCount(m_retryCount + 1);
            setLoadFailed(true);
            const EngineDownloadError::Kind kind = EngineDownloadError::classifying(failure).kind();
            const bool retryable
                = kind == EngineDownloadError::Kind::network || kind == EngineDownloadError::Kind::unknown;
            if (!retryable || m_retryCount >= maximumFailedAttempts)
                co_return;
            // A cancelled pause ends early; the retry follows all the same.
            co_await Platform::Async::sleepFor(m_loop, Platform::Async::seconds(2.0 * m_retryCount));
        }
    }

    void setLoadFailed(bool value)
    {
        if (m_loadFailed == value)
            return;
        m_loadFailed = value;
        notify(Field::vadLoadFailed);
    }
    void setRetryCount(int value)
    {
        if (m_retryCount == value)
            return;
        m_retryCount = value;
        notify(Field::vadRetryCount);
    }
    void notify(Field field)
    {
        if (m_onChange)
            m_onChange(field);
    }

    Platform::Async::MainLoop& m_loop;
    SpaceCheck m_spaceCheck;
    Loader m_loader;
    std::shared_ptr<JoinedAttempt> m_attempt;
    std::function<void(Field)> m_onChange;
    std::shared_ptr<Model> m_vad;
    bool m_loadFailed = false;
    int m_retryCount = 0;
};

} // namespace TavrinMac
