// FakeAudioCaptureBackend.cpp - scripted starts, a capture thread with a task queue, recorded streams.
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"

#include "Platform/Async/LabelledThread.h"
#include "Platform/Audio/Fakes/FakeStreamRecord.h"
#include "Platform/Foundation/Invariant.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Platform::Audio {

// Imitates an audio capture system in memory, so a test decides how starts end and when buffers
// and changes arrive. The backend and its streams share one Core with devices, start scripts,
// subscribers and a task queue; each stream shares its State with the test's control. start() runs
// on its caller's thread and takes the next script, so scripts and devices must be set before it.
// Buffers, configuration changes and device changes are queued instead and reach the callbacks one
// at a time, in order, on the capture thread.
struct FakeCaptureStreamControl::State : FakeStreamRecord {
    State(AudioCaptureRequest request, std::weak_ptr<FakeAudioCaptureBackend::Core> core)
        : request(std::move(request))
        , core(std::move(core))
    {
    }

    const AudioCaptureRequest request;
    // Weak because Core keeps its streams' states in a list; a shared pointer here would close a
    // cycle and keep both alive.
    const std::weak_ptr<FakeAudioCaptureBackend::Core> core;
    std::optional<AudioFormat> format; // guarded by mutex
};

struct FakeAudioCaptureBackend::Core {
    // Shared by the waiting start() and the held queue, so the flags can still be set and read
    // after the entry has left the queue. Guarded by Core's mutex.
    struct HeldStart {
        std::uint64_t id;
        bool released = false;
        bool succeed = false;
    };

    mutable std::mutex mutex;
    // One condition serves the capture thread, held starts, waitForHeldStarts() and drain(). They
    // wait for different things, so changes are announced with notify_all; waking a single waiter
    // could pick the wrong one.
    std::condition_variable changed;
    std::vector<AudioInputDevice> devices;
    std::deque<StartScript> scripts;
    std::deque<std::shared_ptr<HeldStart>> held;
    std::uint64_t nextHeld = 1;
    bool shuttingDown = false;
    // States stay listed after their streams are destroyed, so indexes remain stable and a test
    // can still inspect a finished stream.
    std::vector<std::shared_ptr<FakeCaptureStreamControl::State>> streams;
    std::map<std::uint64_t, std::function<void(const AudioDeviceChange&)>> subscribers;
    std::uint64_t nextSubscriber = 1;
    int deviceQueries = 0;

    // The capture thread and its queue.
    std::deque<std::function<void()>> tasks;
    // Counts the tasks ever accepted; together with completed it lets drain() wait for a point in
    // the queue instead of for an empty queue.
    std::uint64_t queued = 0;
    std::uint64_t completed = 0;
    Platform::Async::LabelledThread captureThread;

    // Tasks arriving after shutdown has begun are dropped and not counted.
    void enqueue(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        if (shuttingDown)
            return;
        tasks.push_back(std::move(task));
        ++queued;
        changed.notify_all();
    }

    void runCaptureThread()
    {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return !tasks.empty() || shuttingDown; });
            // The wait ends with an empty queue only on shutdown, so this is the thread's exit.
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            // The task runs unlocked because it may take this mutex itself, as the device change
            // task does, and callbacks may call back into the backend.
            lock.unlock();
            task();
            // Drops the captures before the lock is retaken and before the task counts as
            // completed. Destructors thus run without the mutex, and after drain() the finished
            // tasks no longer hold their buffers.
            task = nullptr;
            lock.lock();
            ++completed;
            changed.notify_all();
        }
    }
};

// The stream the code under test owns.
class FakeAudioCaptureStream final : public AudioCaptureStream {
public:
    FakeAudioCaptureStream(
        std::shared_ptr<FakeAudioCaptureBackend::Core> core, std::shared_ptr<FakeCaptureStreamControl::State> state)
        : m_core(std::move(core))
        , m_state(std::move(state))
    {
    }

    ~FakeAudioCaptureStream() override
    {
        stop();
        m_state->markDestroyed();
    }

    // Blocks only for a held script. Failures are thrown before running is set, so a failed start
    // does not mark the stream as running.
    void start() override
    {
        using Script = FakeAudioCaptureBackend::StartScript;
        Script script;
        std::vector<AudioInputDevice> devices;
        {
            std::unique_lock lock(m_core->mutex);
            // Each start uses up one script, oldest first; with none queued, the
            // default-constructed script applies.
            if (!m_core->scripts.empty()) {
                script = std::move(m_core->scripts.front());
                m_core->scripts.pop_front();
            }
            // A copy taken before any hold: setDevices() called while this start is held does not
            // affect it.
            devices = m_core->devices;
            {
                // Taken while Core's mutex is held. Code that needs both must keep this order,
                // since taking them the other way round could deadlock.
                std::lock_guard stateLock(m_state->mutex);
                ++m_state->starts;
            }
            if (script.outcome == Script::Outcome::hold) {
                auto held = std::make_shared<FakeAudioCaptureBackend::Core::HeldStart>();
                held->id = m_core->nextHeld++;
                // The destructor releases only the starts it finds in the queue, so one that comes
                // later must release itself or it would wait forever.
                if (m_core->shuttingDown) {
                    held->released = true;
                } else {
                    m_core->held.push_back(held);
                    m_core->changed.notify_all();
                }
                // Waiting gives up Core's mutex, so the test can still call the backend and
                // release this start.
                m_core->changed.wait(lock, [&] { return held->released; });
                // succeed starts as false, so a start released by shutdown fails with the script's
                // error.
                script.outcome = held->succeed ? Script::Outcome::succeed : Script::Outcome::fail;
            }
        }
        if (script.outcome == Script::Outcome::fail)
            throw AudioBackendError(script.errorKind, script.errorMessage);

        const AudioInputDevice* device = pickDevice(devices);
        if (!device)
            throw AudioBackendError(AudioBackendError::Kind::deviceUnavailable, "The microphone is not available.");
        // The first format available wins: the requested one, then the script's, then one built
        // from the device. A device with 44100 Hz and 2 channels gives planar float32 at 44100 Hz
        // with 2 channels.
        std::optional<AudioFormat> format = m_state->request.format;
        // The stream runs but no format is recorded, so a test can cover a backend that does not
        // tell its format.
        if (script.reportsNoFormat) {
            std::lock_guard lock(m_state->mutex);
            m_state->running = true;
            m_state->deviceUid = device->uid;
            return;
        }
        if (!format)
            format = script.reportedFormat;
        if (!format)
            format = AudioFormat::make(
                CommonFormat::float32, device->nominalSampleRate, device->inputChannelCount, ChannelLayout::planar);
        // Reached when make() refuses the device's values, for example a nominalSampleRate left at
        // its default of 0.
        if (!format)
            throw AudioBackendError(AudioBackendError::Kind::streamFailed, "The microphone could not be opened.");
        std::lock_guard lock(m_state->mutex);
        m_state->running = true;
        m_state->deviceUid = device->uid;
        m_state->format = format;
    }

    void stop() override { m_state->stop(); }

    bool isRunning() const override { return m_state->isRunning(); }

    std::optional<AudioFormat> format() const override
    {
        std::lock_guard lock(m_state->mutex);
        // Falls back to the requested format while none is recorded; this can still be empty. The
        // test's control returns the recorded one alone.
        return m_state->format ? m_state->format : m_state->request.format;
    }

    std::string deviceUid() const override { return m_state->currentDeviceUid(); }

private:
    // A requested uid must match exactly, and a missing one gives null, not another device.
    // Without a uid the first default device is taken, or else the first in the list. The result
    // points into the vector passed in, so it must not outlive it.
    const AudioInputDevice* pickDevice(const std::vector<AudioInputDevice>& devices) const
    {
        const auto& uid = m_state->request.deviceUid;
        for (const auto& device : devices) {
            if (uid ? device.uid == *uid : device.isDefault)
                return &device;
        }
        return !uid && !devices.empty() ? &devices.front() : nullptr;
    }

    std::shared_ptr<FakeAudioCaptureBackend::Core> m_core;
    std::shared_ptr<FakeCaptureStreamControl::State> m_state;
};

FakeAudioCaptureBackend::FakeAudioCaptureBackend()
    : m_core(std::make_shared<Core>())
{
    // A raw pointer, because Core owns the thread and a shared one would keep Core alive from
    // within. It stays valid because the destructor joins the thread before m_core is released.
    Core* core = m_core.get();
    m_core->captureThread
        = Platform::Async::LabelledThread("org.tavrin.audio.fake", [core] { core->runCaptureThread(); });
}

FakeAudioCaptureBackend::~FakeAudioCaptureBackend()
{
    {
        std::lock_guard lock(m_core->mutex);
        m_core->shuttingDown = true;
        // Lets blocked start() calls return with their failure; their streams hold Core
        // themselves, so it outlives this backend if needed.
        for (auto& held : m_core->held)
            held->released = true;
        m_core->held.clear();
        // Tasks not yet begun are discarded, while one already running finishes before the join
        // returns.
        m_core->tasks.clear();
        m_core->changed.notify_all();
    }
    // Joined outside the lock, since the capture thread needs the mutex to finish its task and
    // leave its loop.
    m_core->captureThread.join();
}

void FakeAudioCaptureBackend::setDevices(std::vector<AudioInputDevice> devices)
{
    std::lock_guard lock(m_core->mutex);
    m_core->devices = std::move(devices);
}

void FakeAudioCaptureBackend::scriptStart(StartScript script)
{
    std::lock_guard lock(m_core->mutex);
    m_core->scripts.push_back(std::move(script));
}

// Returns false when the guard time passes first. Starts already released no longer count.
bool FakeAudioCaptureBackend::waitForHeldStarts(std::size_t count, std::chrono::milliseconds guard)
{
    std::unique_lock lock(m_core->mutex);
    return m_core->changed.wait_for(lock, guard, [&] { return m_core->held.size() >= count; });
}

std::size_t FakeAudioCaptureBackend::heldStartCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->held.size();
}

// Releases the oldest held start. With succeed true it goes on to pick a device and a format, so
// it can still throw there.
void FakeAudioCaptureBackend::releaseHeldStart(bool succeed)
{
    std::lock_guard lock(m_core->mutex);
    TAVRIN_INVARIANT(!m_core->held.empty(), "FakeAudioCaptureBackend: no held start to release");
    auto held = m_core->held.front();
    m_core->held.pop_front();
    held->released = true;
    held->succeed = succeed;
    m_core->changed.notify_all();
}

std::size_t FakeAudioCaptureBackend::streamCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->streams.size();
}

FakeCaptureStreamControl FakeAudioCaptureBackend::stream(std::size_t index) const
{
    std::lock_guard lock(m_core->mutex);
    TAVRIN_INVARIANT(index < m_core->streams.size(), "FakeAudioCaptureBackend: no such stream");
    return FakeCaptureStreamControl(m_core->streams[index]);
}

void FakeAudioCaptureBackend::emitDeviceChange(AudioDeviceChange change)
{
    // The task sits in Core's own queue, so a shared pointer in it would make Core own itself.
    std::weak_ptr<Core> weak = m_core;
    m_core->enqueue([weak, change] {
        auto core = weak.lock();
        if (!core)
            return;
        // Only keys are collected, and each is looked up again just before its call. A callback
        // may therefore subscribe or unsubscribe: with keys 1, 2 and 3, if 1 removes 2, then 3 is
        // called next, and a new key 4 waits for the next change.
        std::vector<std::uint64_t> keys;
        {
            std::lock_guard lock(core->mutex);
            for (const auto& entry : core->subscribers)
                keys.push_back(entry.first);
        }
        for (std::uint64_t key : keys) {
            std::function<void(const AudioDeviceChange&)> callback;
            {
                std::lock_guard lock(core->mutex);
                auto found = core->subscribers.find(key);
                if (found == core->subscribers.end())
                    continue;
                callback = found->second;
            }
            // Called through a copy and without the lock, so the callback can use the backend and
            // even remove its own entry.
            callback(change);
        }
    });
}

std::size_t FakeAudioCaptureBackend::subscriberCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->subscribers.size();
}

void FakeAudioCaptureBackend::drain()
{
    std::unique_lock lock(m_core->mutex);
    // On the capture thread the wait would include the very task that is calling, which cannot
    // complete before it returns.
    TAVRIN_INVARIANT(std::this_thread::get_id() != m_core->captureThread.id(),
        "FakeAudioCaptureBackend::drain on the capture thread");
    // Fixed at the call: if 5 tasks were queued so far, it waits for the fifth to finish and
    // ignores later ones. Shutdown ends the wait too, because discarded tasks never count as
    // completed.
    const std::uint64_t target = m_core->queued;
    m_core->changed.wait(lock, [&] { return m_core->completed >= target || m_core->shuttingDown; });
}

int FakeAudioCaptureBackend::deviceQueryCount() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->deviceQueries;
}

std::vector<AudioInputDevice> FakeAudioCaptureBackend::inputDevices()
{
    std::lock_guard lock(m_core->mutex);
    ++m_core->deviceQueries;
    return m_core->devices;
}

std::unique_ptr<AudioCaptureStream> FakeAudioCaptureBackend::makeCaptureStream(AudioCaptureRequest request)
{
    auto state = std::make_shared<FakeCaptureStreamControl::State>(std::move(request), m_core);
    {
        std::lock_guard lock(m_core->mutex);
        m_core->streams.push_back(state);
    }
    return std::make_unique<FakeAudioCaptureStream>(m_core, std::move(state));
}

AudioDeviceSubscription FakeAudioCaptureBackend::subscribeDeviceChanges(
    std::function<void(const AudioDeviceChange&)> callback)
{
    std::uint64_t key;
    {
        std::lock_guard lock(m_core->mutex);
        // Keys only go up, so a late removal cannot hit another subscriber's entry.
        key = m_core->nextSubscriber++;
        m_core->subscribers.emplace(key, std::move(callback));
    }
    // Weak, so a subscription can outlive the backend; ending it then does nothing.
    std::weak_ptr<Core> weak = m_core;
    return AudioDeviceSubscription([weak, key] {
        if (auto core = weak.lock()) {
            std::lock_guard lock(core->mutex);
            core->subscribers.erase(key);
        }
    });
}

// --- the test's handle ------------------------------------------------------------------------

std::optional<std::string> FakeCaptureStreamControl::requestedDeviceUid() const { return m_state->request.deviceUid; }

std::optional<AudioFormat> FakeCaptureStreamControl::requestedFormat() const { return m_state->request.format; }

AudioPCMBuffer::FrameCount FakeCaptureStreamControl::framesPerBuffer() const
{
    return m_state->request.framesPerBuffer;
}

std::string FakeCaptureStreamControl::deviceUid() const { return m_state->currentDeviceUid(); }

std::optional<AudioFormat> FakeCaptureStreamControl::format() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->format;
}

bool FakeCaptureStreamControl::isRunning() const { return m_state->isRunning(); }

int FakeCaptureStreamControl::startCount() const { return m_state->startCount(); }

int FakeCaptureStreamControl::stopCount() const { return m_state->stopCount(); }

bool FakeCaptureStreamControl::isDestroyed() const { return m_state->isDestroyed(); }

// Returns before onBuffer has run; call drain() to wait for it. A buffer for a stream that is not
// running is dropped.
void FakeCaptureStreamControl::deliver(SharedAudioPCMBuffer buffer)
{
    auto core = m_state->core.lock();
    if (!core || !isRunning())
        return;
    core->enqueue([state = m_state, buffer = std::move(buffer)] {
        // Held for the whole callback, whereas the state's mutex covers only the check below.
        // onBuffer can therefore call the stream's format(), which takes that mutex.
        std::lock_guard callbacks(state->callbackMutex);
        {
            std::lock_guard lock(state->mutex);
            // Checked again because the stream may have stopped while the buffer was queued.
            if (!state->running)
                return;
        }
        if (state->request.onBuffer)
            state->request.onBuffer(*buffer);
    });
}

void FakeCaptureStreamControl::fail() { changeConfiguration(true); }

// Queued behind buffers already delivered, so those reach onBuffer first. Nothing is reported if
// the stream is no longer running when its turn comes.
void FakeCaptureStreamControl::changeConfiguration(bool stops)
{
    auto core = m_state->core.lock();
    if (!core)
        return;
    core->enqueue([state = m_state, stops] {
        std::lock_guard callbacks(state->callbackMutex);
        {
            std::lock_guard lock(state->mutex);
            if (!state->running)
                return;
            // Cleared before the callback, so onConfigurationChange already finds the stream
            // stopped, and buffers queued behind this task are dropped unless it is started again.
            if (stops)
                state->running = false;
        }
        if (state->request.onConfigurationChange)
            state->request.onConfigurationChange();
    });
}

} // namespace Platform::Audio
