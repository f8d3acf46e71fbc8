// FakeAudioPlaybackBackend.cpp - recorded streams, scripted start failures, hand-pulled rendering.
#include "Platform/Audio/Fakes/FakeAudioPlaybackBackend.h"

#include "Platform/Audio/Fakes/FakeStreamRecord.h"
#include "Platform/Foundation/Invariant.h"

#include <deque>
#include <mutex>

namespace Platform::Audio {

// Its callback mutex is also held while the render function runs.
struct FakePlaybackStreamControl::State : FakeStreamRecord {
    explicit State(AudioPlaybackRequest request)
        : request(std::move(request))
    {
    }

    // Const, so format(), pull() and the test's handle read it without taking a lock; only the
    // lifecycle fields of the base need `mutex`.
    const AudioPlaybackRequest request;
};

// Shared by the backend and its streams, so a stream can still be started after the backend is
// gone. `mutex` guards both containers.
struct FakeAudioPlaybackBackend::Core {
    mutable std::mutex mutex;
    // One queue for all streams: whichever stream starts next takes the front error.
    std::deque<AudioBackendError> failures;
    // In order of creation. Entries are never removed, which keeps an index valid and lets a test
    // inspect a stream that was already destroyed.
    std::vector<std::shared_ptr<FakePlaybackStreamControl::State>> streams;
};

namespace {

    class FakeAudioPlaybackStream final : public AudioPlaybackStream {
    public:
        FakeAudioPlaybackStream(std::shared_ptr<FakeAudioPlaybackBackend::Core> core,
            std::shared_ptr<FakePlaybackStreamControl::State> state)
            : m_core(std::move(core))
            , m_state(std::move(state))
        {
        }

        ~FakeAudioPlaybackStream() override
        {
            // Stopping first waits for a pull() in progress, so the render function is not running
            // any more when the stream's owner goes on to free what it uses.
            stop();
            m_state->markDestroyed();
        }

        // Counts the call before anything can fail, so refused starts show up in startCount(). The
        // two mutexes are taken one after the other, never nested. With one scripted failure, the
        // first start() throws, the second runs, and startCount() is 2.
        void start() override
        {
            {
                std::lock_guard lock(m_state->mutex);
                ++m_state->starts;
                // A start on a running stream succeeds without using up a scripted failure.
                if (m_state->running)
                    return;
            }
            // Checked ahead of the scripts, so a format that cannot be rendered leaves the queued
            // failures for later starts.
            if (!isRenderableFormat(m_state->request.format))
                throw AudioBackendError(AudioBackendError::Kind::streamFailed,
                    "The audio server cannot play the format " + m_state->request.format.description() + ".");
            {
                std::lock_guard lock(m_core->mutex);
                if (!m_core->failures.empty()) {
                    // Copied out because pop_front() destroys the queued element.
                    AudioBackendError error = m_core->failures.front();
                    m_core->failures.pop_front();
                    throw error;
                }
            }
            std::lock_guard lock(m_state->mutex);
            m_state->running = true;
            m_state->deviceUid = m_state->request.deviceUid.value_or(FakeAudioPlaybackBackend::defaultOutput);
        }

        void stop() override { m_state->stop(); }

        bool isRunning() const override { return m_state->isRunning(); }

        AudioFormat format() const override { return m_state->request.format; }

        std::string deviceUid() const override { return m_state->currentDeviceUid(); }

    private:
        std::shared_ptr<FakeAudioPlaybackBackend::Core> m_core;
        std::shared_ptr<FakePlaybackStreamControl::State> m_state;
    };

} // namespace

FakeAudioPlaybackBackend::FakeAudioPlaybackBackend()
    : m_core(std::make_shared<Core>())
{
}

FakeAudioPlaybackBackend::~FakeAudioPlaybackBackend() = default;

void FakeAudioPlaybackBackend::scriptStartFailure(AudioBackendError::Kind kind, std::string message)
{
    std::lock_guard lock(m_core->mutex);
    m_core->failures.emplace_back(kind, message);
}

std::size_t FakeAudioPlaybackBackend::streamCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->streams.size();
}

FakePlaybackStreamControl FakeAudioPlaybackBackend::stream(std::size_t index) const
{
    std::lock_guard lock(m_core->mutex);
    // The bounds check needs the same lock as the access, as another thread may be adding a
    // stream.
    TAVRIN_INVARIANT(index < m_core->streams.size(), "FakeAudioPlaybackBackend: no such stream");
    return FakePlaybackStreamControl(m_core->streams[index]);
}

std::unique_ptr<AudioPlaybackStream> FakeAudioPlaybackBackend::makePlaybackStream(AudioPlaybackRequest request)
{
    auto state = std::make_shared<FakePlaybackStreamControl::State>(std::move(request));
    {
        std::lock_guard lock(m_core->mutex);
        m_core->streams.push_back(state);
    }
    return std::make_unique<FakeAudioPlaybackStream>(m_core, std::move(state));
}

// --- the test's handle ------------------------------------------------------------------------

std::optional<std::string> FakePlaybackStreamControl::requestedDeviceUid() const { return m_state->request.deviceUid; }

AudioFormat FakePlaybackStreamControl::format() const { return m_state->request.format; }

bool FakePlaybackStreamControl::isRunning() const { return m_state->isRunning(); }

int FakePlaybackStreamControl::startCount() const { return m_state->startCount(); }

int FakePlaybackStreamControl::stopCount() const { return m_state->stopCount(); }

bool FakePlaybackStreamControl::isDestroyed() const { return m_state->isDestroyed(); }

// Takes callbackMutex before `mutex` (through isRunning()), the same order as stop(). Holding it
// from the check to the end of the render keeps stop() from slipping in between. The mutex is not
// recursive, so a render function must not stop or pull its own stream.
std::vector<float> FakePlaybackStreamControl::pull(std::size_t frames)
{
    std::lock_guard render(m_state->callbackMutex);
    if (!isRunning())
        return {};
    // Zero-filled, so whatever the render function leaves untouched is silence. 480 frames of a
    // stereo stream make 960 samples; 0 frames make an empty list and no render call.
    std::vector<float> samples(frames * m_state->request.format.channelCount(), 0.0f);
    if (m_state->request.render && !samples.empty())
        m_state->request.render(samples);
    return samples;
}

void FakePlaybackStreamControl::fail()
{
    // Waits for a pull() in progress, and stays held during the callback below, which therefore
    // must not stop or pull this stream.
    std::lock_guard render(m_state->callbackMutex);
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->running)
            return;
        // Not counted in stopCount(), since nobody called stop(). A second fail() finds the stream
        // stopped and reports nothing.
        m_state->running = false;
    }
    // `mutex` is released by now, so the callback may ask the stream for its state.
    if (m_state->request.onConfigurationChange)
        m_state->request.onConfigurationChange();
}

} // namespace Platform::Audio
