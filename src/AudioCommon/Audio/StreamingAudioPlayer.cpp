/*
 * Turns pushed chunks of mono audio into a stream that an output pulls from a ring. Appending
 * converts the rate, skips leading silence, fades in and cross-fades; rendering drains the ring
 * and gives zeros until playback has started. markGenerationComplete() flushes the held-back tail,
 * and the drained ring then leads to the finish callback. m_producerLock guards the tail and the
 * converter, m_lock the flags and counters; where both are held, m_producerLock is taken first.
 */
#include "AudioCommon/Audio/StreamingAudioPlayer.h"

#include "Platform/Async/SleepFor.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace AudioCommon {

namespace {

    // Leading chunks quieter than this (root mean square) are skipped.
    constexpr double silenceThreshold = 0.02;
    constexpr double fadeInSeconds = 0.005;

    // Needs at least one sample, as it divides by the size; appendSamples() returns on empty input
    // before calling it.
    double rootMeanSquare(std::span<const float> samples)
    {
        double sum = 0;
        for (float sample : samples)
            sum += double { sample } * sample;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }

} // namespace

// A streaming sample-rate converter from one input rate to the playback rate.
struct StreamingAudioPlayer::Upsampler {
    Upsampler(int rate, SRC_STATE* converter)
        : inputRate(rate)
        , state(converter)
    {
    }
    // The destructor frees the converter, so a copy would free it twice.
    Upsampler(const Upsampler&) = delete;
    Upsampler& operator=(const Upsampler&) = delete;
    ~Upsampler() { src_delete(state); }

    const int inputRate;
    SRC_STATE* const state;
};

std::shared_ptr<StreamingAudioPlayer> StreamingAudioPlayer::create(Platform::Async::MainLoop& loop)
{
    return std::make_shared<StreamingAudioPlayer>(loop);
}

// Only the backend's address is kept, so the backend must outlive the player's use of it. A player
// made by the other overload has none, and start() throws for it.
std::shared_ptr<StreamingAudioPlayer> StreamingAudioPlayer::create(
    Platform::Async::MainLoop& loop, Platform::Audio::AudioPlaybackBackend& outputBackend)
{
    auto player = std::make_shared<StreamingAudioPlayer>(loop);
    player->m_outputBackend = &outputBackend;
    return player;
}

StreamingAudioPlayer::StreamingAudioPlayer(Platform::Async::MainLoop& loop)
    : m_loop(loop)
{
}

// Begins with a full stop(), so a restart drops whatever was queued, and a rate of 0 or less
// amounts to a stop.
void StreamingAudioPlayer::start(int sampleRate)
{
    if (!m_outputBackend)
        throw std::logic_error("StreamingAudioPlayer::start: the player has no output backend");
    stop();
    if (sampleRate <= 0)
        return;
    // Held locally until it runs, so m_ownOutput never names an output that failed to start; on
    // failure detach() also sets the rate back to 0.
    auto output = std::make_unique<AudioOutputPuller>(*m_outputBackend);
    attach(*output, sampleRate);
    try {
        output->start();
    } catch (...) {
        detach(*output);
        throw;
    }
    std::lock_guard outputGuard(m_outputLock);
    m_ownOutput = std::move(output);
}

void StreamingAudioPlayer::startIfNeeded()
{
    {
        std::lock_guard outputGuard(m_outputLock);
        if (m_ownOutput)
            return;
    }
    // A non-zero rate means a puller is already attached from outside, and a second output must
    // not be opened beside it.
    if (sampleRate() != 0)
        return;
    start(ownOutputSampleRate);
}

double StreamingAudioPlayer::preBufferDuration() const
{
    std::lock_guard guard(m_lock);
    return m_preBufferDuration;
}

// attach() reads this value, so a change applies from the next connection. The same holds for the
// ring duration.
void StreamingAudioPlayer::setPreBufferDuration(double seconds)
{
    std::lock_guard guard(m_lock);
    m_preBufferDuration = seconds;
}

double StreamingAudioPlayer::ringBufferDuration() const
{
    std::lock_guard guard(m_lock);
    return m_ringBufferDuration;
}

void StreamingAudioPlayer::setRingBufferDuration(double seconds)
{
    std::lock_guard guard(m_lock);
    m_ringBufferDuration = seconds;
}

void StreamingAudioPlayer::setOnPlaybackFinished(std::function<void()> callback)
{
    std::lock_guard guard(m_lock);
    m_onPlaybackFinished = std::move(callback);
}

std::int64_t StreamingAudioPlayer::totalWritten() const
{
    std::lock_guard guard(m_lock);
    return m_totalWritten;
}

int StreamingAudioPlayer::sampleRate() const
{
    std::lock_guard guard(m_lock);
    return m_sampleRate;
}

void StreamingAudioPlayer::attach(AudioSourcePuller& puller, int sampleRate)
{
    std::shared_ptr<AudioSampleRingBuffer> ring;
    {
        std::lock_guard guard(m_lock);
        const double capacity = std::floor(sampleRate * m_ringBufferDuration);
        // At 24000 Hz a duration of 2 seconds gives 48000 slots. The clamp meets the ring's
        // minimum of 1 and keeps the cast within int.
        ring = std::make_shared<AudioSampleRingBuffer>(static_cast<int>(std::clamp(capacity, 1.0, 2147483647.0)));
        m_ringBuffer = ring;
        m_preBufferSamples = static_cast<int>(std::max(0.0, std::floor(sampleRate * m_preBufferDuration)));
        m_sampleRate = sampleRate;
    }
    // The closure owns the ring but not the player: a render call keeps a valid ring even after
    // another attach() replaces m_ringBuffer, and an output owned by the player forms no ownership
    // cycle.
    std::weak_ptr<StreamingAudioPlayer> weak = weak_from_this();
    puller.connect(
        [weak, ring](float* samples, int frameCount) { render(weak, *ring, samples, frameCount); }, sampleRate);
}

void StreamingAudioPlayer::detach(AudioSourcePuller& puller)
{
    // Comes before the locks because it waits for a running render call, and that call takes
    // m_lock.
    puller.disconnect();
    std::lock_guard producer(m_producerLock);
    m_upsampler.reset();
    std::lock_guard guard(m_lock);
    m_sampleRate = 0;
    // Nothing renders any more, so the producer side may empty the ring.
    if (m_ringBuffer)
        m_ringBuffer->reset();
}

void StreamingAudioPlayer::stop()
{
    {
        std::lock_guard producer(m_producerLock);
        m_upsampler.reset();
        std::lock_guard guard(m_lock);
        // With the rate at 0, later rate-converting appends return at once, even while the output
        // is still closing.
        m_sampleRate = 0;
        m_prevChunkTail.clear();
        resetStreamLocked();
    }
    m_isPlaying.store(false, std::memory_order_release);
    std::unique_ptr<AudioOutputPuller> output;
    {
        std::lock_guard outputGuard(m_outputLock);
        output = std::move(m_ownOutput);
    }
    // Closing waits for a render call in progress, which takes m_lock: no lock of ours is held here.
    output.reset();
}

void StreamingAudioPlayer::appendSamples(std::span<const float> input)
{
    if (input.empty())
        return;
    // Held for the whole call so that chunks from several threads do not interleave or mix up the
    // tail. m_lock is taken only around shared state, so rendering does not wait for the sample
    // arithmetic.
    std::lock_guard producer(m_producerLock);
    std::vector<float> samples(input.begin(), input.end());
    const std::size_t n = samples.size();

    bool firstChunk = false;
    int sampleRate = 0;
    {
        std::lock_guard guard(m_lock);
        firstChunk = m_isFirstChunk;
        sampleRate = m_sampleRate;
    }
    if (firstChunk) {
        // The quiet chunk is dropped whole and m_isFirstChunk stays true, so the next chunk is
        // tested as well. A constant 0.01 has a root mean square of 0.01 and is skipped.
        if (rootMeanSquare(samples) < silenceThreshold)
            return;
        {
            std::lock_guard guard(m_lock);
            m_isFirstChunk = false;
        }
        if (sampleRate > 0) {
            // At 24000 Hz this is 120 samples: sample 0 is scaled by 0, sample 60 by 0.5 and
            // sample 119 by 119/120. A shorter chunk fades over its own length.
            const auto fadeLength = std::min(n, static_cast<std::size_t>(sampleRate * fadeInSeconds));
            for (std::size_t i = 0; i < fadeLength; ++i)
                samples[i] *= static_cast<float>(static_cast<double>(i) / static_cast<double>(fadeLength));
        }
    }

    // A held-back tail either blends into the start of this chunk or, before a chunk too short to
    // cross-fade, is played as it is (dropping it would cut 10 ms out of the stream).
    std::vector<float> heldBack;
    if (!m_prevChunkTail.empty()) {
        if (n >= static_cast<std::size_t>(crossFadeSamples)) {
            for (int i = 0; i < crossFadeSamples; ++i) {
                // The weight starts at 0, all old tail, and ends just short of 1, nearly all new
                // chunk. The overlap replaces the chunk's start, so each such join shortens the
                // stream by crossFadeSamples.
                const float t = static_cast<float>(i) / crossFadeSamples;
                samples[i] = (1.0f - t) * m_prevChunkTail[i] + t * samples[i];
            }
        } else {
            heldBack = std::move(m_prevChunkTail);
        }
        m_prevChunkTail.clear();
    }
    std::span<const float> body(samples);
    // A chunk of crossFadeSamples + 100 samples queues its first 100 and holds the rest for the
    // next chunk or markGenerationComplete(). The strict comparison keeps body from becoming
    // empty; a chunk of exactly crossFadeSamples goes out whole.
    if (n > static_cast<std::size_t>(crossFadeSamples)) {
        m_prevChunkTail.assign(samples.end() - crossFadeSamples, samples.end());
        body = body.first(n - crossFadeSamples);
    }

    std::lock_guard guard(m_lock);
    if (!heldBack.empty())
        writeLocked(heldBack);
    writeLocked(body);
    m_isPlaying.store(true, std::memory_order_release);
    // Once set, the flag survives an empty ring, so a later gap is not followed by a new
    // pre-buffering phase; resetStreamLocked() clears it.
    if (!m_playbackStarted) {
        // A pre-buffer larger than the ring could never fill: a full ring starts playback too.
        if (m_preBufferSamples == 0
            || (m_ringBuffer
                && (m_ringBuffer->availableToRead() >= m_preBufferSamples || m_ringBuffer->availableToWrite() == 0)))
            m_playbackStarted = true;
    }
}

void StreamingAudioPlayer::appendSamples(std::span<const float> input, int inputRate)
{
    const int playbackRate = sampleRate();
    if (playbackRate <= 0)
        return;
    if (inputRate == playbackRate) {
        appendSamples(input);
        return;
    }
    if (inputRate <= 0 || input.empty() || input.size() > std::numeric_limits<std::uint32_t>::max())
        return;
    std::vector<float> converted;
    {
        // This scope ends before the converted samples are appended, because appendSamples() takes
        // the producer lock itself.
        std::lock_guard producer(m_producerLock);
        // One converter serves successive chunks so that its filter history carries over the
        // joins; a change of input rate needs a new one.
        if (!m_upsampler || m_upsampler->inputRate != inputRate) {
            int error = 0;
            SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
            if (!state)
                return;
            m_upsampler = std::make_shared<Upsampler>(inputRate, state);
        }
        // 480 samples at 24000 Hz, played at 48000 Hz, give room for 960.
        const double capacity
            = std::floor(static_cast<double>(playbackRate) * static_cast<double>(input.size()) / inputRate);
        if (capacity < 1)
            return;
        converted.resize(
            static_cast<std::size_t>(std::min(capacity, double { std::numeric_limits<std::uint32_t>::max() })));
        SRC_DATA data {};
        data.data_in = input.data();
        data.input_frames = static_cast<long>(input.size());
        data.data_out = converted.data();
        data.output_frames = static_cast<long>(converted.size());
        data.src_ratio = static_cast<double>(playbackRate) / inputRate;
        data.end_of_input = 0; // more may follow: the converter keeps its filter state
        src_process(m_upsampler->state, &data);
        // A streaming converter may deliver fewer frames than there is room for, so the unused end
        // is cut off rather than played as zeros.
        converted.resize(static_cast<std::size_t>(std::max(data.output_frames_gen, 0L)));
    }
    if (!converted.empty())
        appendSamples(converted);
}

// Called with both locks held. The total counts samples offered, including those the ring had no
// room for.
void StreamingAudioPlayer::writeLocked(std::span<const float> samples)
{
    if (m_ringBuffer)
        m_ringBuffer->write(samples); // what does not fit is dropped
    m_totalWritten += static_cast<std::int64_t>(samples.size());
}

void StreamingAudioPlayer::markGenerationComplete()
{
    std::function<void()> callback;
    {
        std::lock_guard producer(m_producerLock);
        std::lock_guard guard(m_lock);
        if (!m_prevChunkTail.empty()) {
            writeLocked(m_prevChunkTail);
            m_prevChunkTail.clear();
        }
        // A stream shorter than the pre-buffer would otherwise never start.
        m_playbackStarted = true;
        m_generationComplete = true;
        const int available = m_ringBuffer ? m_ringBuffer->availableToRead() : 0;
        // The render function reports the finish once the ring has drained.
        if (m_sampleRate > 0 && (available > 0 || m_totalWritten > 0))
            return;
        // Reached when no output is attached or nothing was written, so no drained ring will
        // report the finish. The flag is shared with renderInto() and keeps the callback from
        // firing twice.
        if (m_playbackFinishedFired)
            return;
        m_playbackFinishedFired = true;
        callback = m_onPlaybackFinished;
    }
    m_isPlaying.store(false, std::memory_order_release);
    // Runs on the calling thread with both locks released, so the callback may call back into the
    // player.
    if (callback)
        callback();
}

void StreamingAudioPlayer::resetStreamLocked()
{
    m_playbackStarted = false;
    m_generationComplete = false;
    m_isFirstChunk = true;
    m_totalWritten = 0;
    m_totalRead = 0;
    // The ring's own reset: producer side, and a read racing it drops what it copied.
    if (m_ringBuffer)
        m_ringBuffer->reset();
}

void StreamingAudioPlayer::resetForNextGeneration()
{
    std::lock_guard producer(m_producerLock);
    std::lock_guard guard(m_lock);
    // Re-arms the finish step for the next generation. m_isPlaying is left alone here; the next
    // append sets it.
    m_playbackFinishedFired = false;
    m_prevChunkTail.clear();
    resetStreamLocked();
}

void StreamingAudioPlayer::interrupt()
{
    {
        std::lock_guard producer(m_producerLock);
        std::lock_guard guard(m_lock);
        // The held-back tail is queued audio of the cut stream too; left, it would blend into the next one.
        m_prevChunkTail.clear();
        resetStreamLocked();
    }
    // Ends waitUntilFinished() at its next check; the finish callback is not called from here.
    m_isPlaying.store(false, std::memory_order_release);
}

Platform::Async::Task<void> StreamingAudioPlayer::waitUntilFinished()
{
    // The coroutine holds its own reference, so the player survives the suspensions even if its
    // other owners let go.
    std::shared_ptr<StreamingAudioPlayer> self = shared_from_this();
    while (self->isPlaying()) {
        // A cancelled sleep returns at once; waiting on would spin and starve the loop that must run the
        // finish step, so cancellation ends the wait.
        bool elapsed = co_await Platform::Async::sleepFor(self->m_loop, Platform::Async::seconds(0.05));
        if (!elapsed)
            co_return;
    }
}

void StreamingAudioPlayer::render(
    const std::weak_ptr<StreamingAudioPlayer>& player, AudioSampleRingBuffer& ring, float* samples, int frameCount)
{
    // The locked pointer keeps the player alive for the length of this call.
    std::shared_ptr<StreamingAudioPlayer> self = player.lock();
    if (!self || !samples || frameCount <= 0)
        return;
    self->renderInto(ring, samples, frameCount);
}

void StreamingAudioPlayer::renderInto(AudioSampleRingBuffer& ring, float* samples, int frameCount)
{
    bool started = false;
    bool complete = false;
    int available = 0;
    {
        std::lock_guard guard(m_lock);
        started = m_playbackStarted;
        complete = m_generationComplete;
        available = ring.availableToRead();
    }
    // The copy runs outside m_lock, so a reset may come in between; read() then returns 0 and the
    // fill below silences the whole buffer.
    if (started && available > 0) {
        const int taken = ring.read(samples, std::min(available, frameCount));
        std::fill(samples + taken, samples + frameCount, 0.0f);
        std::lock_guard guard(m_lock);
        m_totalRead += taken;
        return;
    }
    std::fill(samples, samples + frameCount, 0.0f);
    // An empty ring before completion is just a gap: it plays as silence, and sound resumes when
    // more samples arrive.
    if (!started || !complete)
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_playbackFinishedFired)
            return;
        m_playbackFinishedFired = true;
    }
    std::weak_ptr<StreamingAudioPlayer> weak = weak_from_this();
    // Posting moves the callback off the audio thread. The weak pointer lets the player go while
    // the step is still queued.
    m_loop.post([weak] {
        if (std::shared_ptr<StreamingAudioPlayer> player = weak.lock())
            player->finishPlayback();
    });
}

void StreamingAudioPlayer::finishPlayback()
{
    // Cleared before the callback runs, so the callback already sees the player as not playing.
    m_isPlaying.store(false, std::memory_order_release);
    std::function<void()> callback;
    {
        std::lock_guard guard(m_lock);
        callback = m_onPlaybackFinished;
    }
    if (callback)
        callback();
}

} // namespace AudioCommon
