/*
 * Drives StreamingAudioPlayer without an audio device: the test appends chunks, a fake puller
 * calls the render function, and a ManualLoop runs the deferred finish step when told to. Appended
 * audio passes through a fade-in, a held-back tail of 480 samples that is cross-faded into the
 * next chunk, and a pre-buffer that must fill before anything is heard. Marking the generation
 * complete flushes the tail and lets a short stream play. The expected sample counts follow from
 * these rules, so changing a fade or tail length changes many of them.
 */
#include "AudioCommon/Audio/StreamingAudioPlayer.h"

#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using AudioCommon::AudioSourcePuller;
using AudioCommon::StreamingAudioPlayer;
using Platform::Async::ManualLoop;
using Tavrin::Testing::startCapturing;

namespace {

// An output the test pulls by hand (or from its own thread).
class FakePuller : public AudioSourcePuller {
public:
    void connect(Render render, int sampleRate) override
    {
        std::lock_guard guard(m_mutex);
        m_render = std::move(render);
        m_sampleRate = sampleRate;
    }
    void disconnect() override
    {
        // Shares the mutex with pull(), which holds it while rendering, so once this returns no
        // render call is still running and none can start.
        std::lock_guard guard(m_mutex);
        m_render = nullptr;
    }

    // Renders `frames` samples (zeros when disconnected).
    std::vector<float> pull(int frames)
    {
        // Zero-filled up front, so a pull while disconnected yields silence of the full length.
        std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
        std::lock_guard guard(m_mutex);
        if (m_render)
            m_render(samples.data(), frames);
        return samples;
    }
    int sampleRate() const { return m_sampleRate; }

private:
    std::mutex m_mutex;
    Render m_render;
    int m_sampleRate = 0;
};

std::vector<float> constant(std::size_t count, float value) { return std::vector<float>(count, value); }

// Member order matters: the player is created from the loop, so the loop must be declared first,
// and on destruction the rig lets go of the player before the puller and the loop.
struct PlayerRig {
    ManualLoop loop;
    FakePuller puller;
    std::shared_ptr<StreamingAudioPlayer> player = StreamingAudioPlayer::create(loop);
    int finished = 0;

    explicit PlayerRig(int sampleRate = 24000)
    {
        player->setOnPlaybackFinished([this] { ++finished; });
        // Attaches with the player's default pre-buffer. Tests that need another duration set it
        // and then attach the same puller again.
        player->attach(puller, sampleRate);
    }

    // Pulls until a pull brings no audible sample; returns everything rendered before that.
    std::vector<float> drain(int block = 4096)
    {
        // The result is a whole number of blocks, including the silence that pads the last audible
        // one: 600 samples drained with the default block come back as 4096. Tests that need exact
        // counts therefore count the non-zero samples.
        std::vector<float> all;
        for (;;) {
            std::vector<float> samples = puller.pull(block);
            bool audible = false;
            for (float sample : samples)
                audible = audible || sample != 0.0f;
            if (!audible)
                return all;
            all.insert(all.end(), samples.begin(), samples.end());
        }
    }
};

} // namespace

TEST(StreamingAudioPlayer, waitsForOneSecondOfAudioHoldingBackEachTail)
{
    PlayerRig rig;
    EXPECT_EQ(rig.puller.sampleRate(), 24000);
    for (int chunk = 1; chunk <= 12; ++chunk) {
        // Each chunk adds 1920 samples to the total: the first holds back 480 of its 2400, and
        // later ones blend their head with the old tail while holding back a new one. Twelve
        // chunks make 23040, still short of the 24000 in one second.
        rig.player->appendSamples(constant(2400, 0.5f));
        EXPECT_EQ(rig.drain(), std::vector<float> {}) << "chunk " << chunk << ": still pre-buffering";
    }
    EXPECT_TRUE(rig.player->isPlaying());
    rig.player->appendSamples(constant(2400, 0.5f)); // 13 x 1920 = 24960 >= 24000
    // Six full blocks carry 24576 samples and a seventh the remaining 384, so the drain returns
    // 28672 values.
    EXPECT_EQ(rig.drain().size(), 24960u / 4096u * 4096u + 4096u);
    EXPECT_EQ(rig.player->totalWritten(), 24960);
}

TEST(StreamingAudioPlayer, aShortStreamPlaysWhenCompleteAndReportsItsFinishOnce)
{
    PlayerRig rig;
    for (int chunk = 0; chunk < 3; ++chunk)
        rig.player->appendSamples(constant(2400, 0.5f));
    // The 5760 samples written so far are under the one-second threshold, so the render side gives
    // silence until the stream is marked complete.
    EXPECT_EQ(rig.puller.pull(256), constant(256, 0.0f));
    rig.player->markGenerationComplete();
    EXPECT_EQ(rig.player->totalWritten(), 3 * 1920 + 480);

    std::vector<float> played;
    // Forty pulls of 512 cover 20480 samples, well beyond the 6240 written, so the ring runs dry
    // and the render side notices the end.
    for (int pulls = 0; pulls < 40; ++pulls) {
        std::vector<float> samples = rig.puller.pull(512);
        played.insert(played.end(), samples.begin(), samples.end());
    }
    std::size_t audible = 0;
    for (float sample : played)
        audible += sample != 0.0f ? 1 : 0;
    EXPECT_EQ(audible, 3u * 1920u + 480u - 1u) << "every sample but the faded-in first one";
    EXPECT_TRUE(rig.player->isPlaying()) << "the finish step runs on the main loop";
    EXPECT_EQ(rig.finished, 0);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(rig.player->isPlaying());
    EXPECT_EQ(rig.finished, 1);
    // Pulling again after the finish must not queue a second report.
    rig.puller.pull(512);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.finished, 1);
}

TEST(StreamingAudioPlayer, skipsQuietLeadingChunksAndFadesTheFirstAudibleOneIn)
{
    PlayerRig rig;
    rig.player->setPreBufferDuration(0);
    rig.player->attach(rig.puller, 24000);
    rig.player->appendSamples(constant(1000, 0.01f));
    // The quiet chunk is dropped whole: it adds nothing to the total and does not even put the
    // player into the playing state.
    EXPECT_EQ(rig.player->totalWritten(), 0);
    EXPECT_FALSE(rig.player->isPlaying());

    rig.player->appendSamples(constant(1000, 0.5f));
    rig.player->markGenerationComplete();
    std::vector<float> played = rig.puller.pull(1000);
    // The fade rises linearly over 120 samples, which is 5 ms at 24 kHz: sample 0 is silent,
    // sample 60 is at 0.25 and sample 120 is the first at the full 0.5.
    for (int i = 0; i < 120; ++i)
        EXPECT_NEAR(played[static_cast<std::size_t>(i)], 0.5f * static_cast<float>(i) / 120.0f, 1e-6f) << i;
    for (int i = 120; i < 1000; ++i)
        ASSERT_NEAR(played[static_cast<std::size_t>(i)], 0.5f, 1e-6f) << i;
}

TEST(StreamingAudioPlayer, crossFadesChunkBoundariesAndNeverDropsAHeldBackTail)
{
    // The expected total depends on whether the second chunk can cover the 480-sample tail. At
    // 1000 samples the overlap counts once, 1000 + 1000 - 480 = 1520; at 480 the blend uses the
    // chunk up, 520 + 480 = 1000; at 100 there is no blend and the lengths simply add up to 1100.
    struct Case {
        const char* name;
        std::size_t secondLength;
        std::size_t expectedTotal;
    };
    // first chunk 1000 samples at 0.8 (tail of 480 held back), then a chunk at 0.2
    const std::vector<Case> cases {
        { "longer chunk: cross-faded, its own tail held back then flushed", 1000, 2000 - 480 },
        { "exactly 480: cross-faded entirely, written whole", 480, 1000 },
        { "shorter chunk: the tail plays first, as it is", 100, 1100 },
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        rig.player->setPreBufferDuration(0);
        rig.player->attach(rig.puller, 24000);
        rig.player->appendSamples(constant(1000, 0.8f));
        rig.player->appendSamples(constant(c.secondLength, 0.2f));
        rig.player->markGenerationComplete();
        const std::vector<float> played = rig.drain(8192);
        // Stops here if too little was played, because the checks below index into the result.
        ASSERT_GE(played.size(), c.expectedTotal) << c.name;
        std::size_t audible = 0;
        for (float sample : played)
            audible += sample != 0.0f ? 1 : 0;
        EXPECT_EQ(audible, c.expectedTotal - 1) << c.name; // the first sample is faded to zero

        if (c.secondLength >= 480) {
            // 520 samples of the first chunk, then the blend of its tail into the second chunk.
            for (int i = 0; i < 480; i += 60) {
                // The blend is linear: halfway, at i = 240, it gives 0.5 * 0.8 + 0.5 * 0.2 = 0.5.
                const float t = static_cast<float>(i) / 480.0f;
                EXPECT_NEAR(played[520 + static_cast<std::size_t>(i)], (1 - t) * 0.8f + t * 0.2f, 1e-6f)
                    << c.name << " " << i;
            }
        } else {
            // Sample 999 ends the first chunk and sample 1000 begins the second, so the level
            // steps directly from 0.8 to 0.2.
            EXPECT_NEAR(played[999], 0.8f, 1e-6f) << c.name;
            EXPECT_NEAR(played[1000], 0.2f, 1e-6f) << c.name;
        }
    }
}

TEST(StreamingAudioPlayer, endingAStreamWithNothingPlayedReportsAtOnceOnTheCallersThread)
{
    PlayerRig rig;
    rig.player->markGenerationComplete();
    // The loop has not been run yet, so the callback must have come from inside
    // markGenerationComplete().
    EXPECT_EQ(rig.finished, 1);
    EXPECT_FALSE(rig.player->isPlaying());
    rig.player->markGenerationComplete();
    EXPECT_EQ(rig.finished, 1) << "once per stream";

    // Allows the next stream to report its own finish; without a reset, a repeated completion
    // stays silent, as just checked.
    rig.player->resetForNextGeneration();
    rig.player->appendSamples(constant(600, 0.5f));
    rig.player->markGenerationComplete();
    EXPECT_EQ(rig.finished, 1) << "buffered audio: the render side reports";
    rig.drain();
    rig.puller.pull(64);
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.finished, 2);
}

TEST(StreamingAudioPlayer, interruptDropsQueuedAndHeldBackAudio)
{
    PlayerRig rig;
    rig.player->setPreBufferDuration(0);
    rig.player->attach(rig.puller, 24000);
    // Of these 2000 samples 1520 are queued and 480 held back, and the interrupt has to discard
    // both parts.
    rig.player->appendSamples(constant(2000, 0.9f));
    rig.player->interrupt();
    EXPECT_FALSE(rig.player->isPlaying());
    EXPECT_EQ(rig.player->totalWritten(), 0);
    EXPECT_EQ(rig.drain(), std::vector<float> {});

    // The next stream starts faded in and carries nothing of the interrupted one.
    rig.player->appendSamples(constant(1000, 0.3f));
    rig.player->markGenerationComplete();
    const std::vector<float> played = rig.drain();
    ASSERT_GE(played.size(), 1000u);
    EXPECT_EQ(played[0], 0.0f);
    // A surviving tail would blend 0.9 into the start of this stream, so a steady 0.3 after the
    // fade-in shows that it was dropped. The new stream needs no reset call after an interrupt.
    for (std::size_t i = 120; i < 1000; ++i)
        ASSERT_NEAR(played[i], 0.3f, 1e-6f) << i;
}

TEST(StreamingAudioPlayer, withoutAPullerChunksAreCountedButNotStored)
{
    ManualLoop loop;
    auto player = StreamingAudioPlayer::create(loop);
    player->appendSamples(constant(1000, 0.5f));
    // The total still follows the tail rule with no output attached: 1000 less the 480 held back,
    // which completion then adds.
    EXPECT_EQ(player->totalWritten(), 520);
    EXPECT_TRUE(player->isPlaying());
    int finished = 0;
    player->setOnPlaybackFinished([&] { ++finished; });
    player->markGenerationComplete();
    // No render side exists to play the audio out, so completion reports the finish directly,
    // without the loop running.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player->totalWritten(), 1000);
}

TEST(StreamingAudioPlayer, waitUntilFinishedReturnsAfterTheFinishOrWhenCancelled)
{
    PlayerRig rig;
    rig.player->appendSamples(constant(600, 0.5f));
    rig.player->markGenerationComplete();
    auto waiting = startCapturing(rig.loop, rig.player->waitUntilFinished());
    // Time passes but nothing is pulled, so the wait must stay pending: it ends on playback, not
    // on elapsed time.
    rig.loop.advance(0.2);
    EXPECT_FALSE(waiting.outcome->done);
    rig.drain();
    rig.puller.pull(64);
    // Runs the finish step queued by the render side and gives the waiting task time to see it.
    rig.loop.advance(0.05);
    EXPECT_TRUE(waiting.outcome->done);

    rig.player->resetForNextGeneration();
    rig.player->appendSamples(constant(600, 0.5f));
    // This stream is never marked complete or pulled, so cancelling is the only thing that can end
    // the wait.
    auto cancelled = startCapturing(rig.loop, rig.player->waitUntilFinished());
    rig.loop.advance(0.1);
    cancelled.handle.cancel();
    rig.loop.runUntilIdle();
    EXPECT_TRUE(cancelled.outcome->done) << "a cancelled wait ends instead of spinning";
}

TEST(StreamingAudioPlayer, aRenderThreadAndAProducerThatInterruptsRunSafelyTogether)
{
    ManualLoop loop;
    FakePuller puller;
    auto player = StreamingAudioPlayer::create(loop);
    player->setPreBufferDuration(0.01);
    // At 24 kHz this is room for 1200 samples, with a pre-buffer of 240. Chunks of 700 fill it
    // within a few rounds, so the producer also runs into a full buffer.
    player->setRingBufferDuration(0.05);
    player->attach(puller, 24000);
    std::atomic<bool> done { false };
    // Counted on the render thread, asserted after it ends.
    std::size_t pulled = 0;
    std::size_t outOfRange = 0;
    std::thread render([&] {
        // The body runs before the flag is tested, so at least one pull happens even if the
        // producer finishes first, and the check that something was pulled cannot fail on timing.
        do {
            for (float sample : puller.pull(256)) {
                ++pulled;
                outOfRange += !std::isfinite(sample) || std::fabs(sample) > 1.0f ? 1 : 0;
            }
        } while (!done.load());
    });
    for (int round = 0; round < 3000; ++round) {
        player->appendSamples(constant(700, 0.5f));
        // The periods 5 and 7 share no factor, so interrupts and completions fall together in some
        // rounds and apart in others.
        if (round % 5 == 0)
            player->interrupt();
        if (round % 7 == 0) {
            player->markGenerationComplete();
            player->resetForNextGeneration();
        }
    }
    done = true;
    // The two plain counters belong to the render thread until this join, after which they can be
    // read without a lock.
    render.join();
    loop.runUntilIdle();
    EXPECT_GT(pulled, 0u);
    EXPECT_EQ(outOfRange, 0u) << "every rendered sample is finite and within full scale";
}

TEST(StreamingAudioPlayer, chunksAtOtherRatesAreConvertedToThePlaybackRate)
{
    PlayerRig rig;
    rig.player->setPreBufferDuration(0);
    rig.player->attach(rig.puller, 24000);
    for (int chunk = 0; chunk < 10; ++chunk) {
        std::vector<float> samples(1600);
        // The sine's phase runs on from chunk to chunk, so the input is one continuous 440 Hz tone
        // split into ten pieces.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i]
                = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(chunk * 1600 + i) / 16000));
        rig.player->appendSamples(samples, 16000);
    }
    rig.player->markGenerationComplete();
    // 10 chunks of 0.1 s at 16 kHz make about 24,000 samples at 24 kHz, less the converter's filter delay
    // and the 480 samples each of the 9 cross-faded boundaries overlaps.
    EXPECT_GT(rig.player->totalWritten(), 24000 - 9 * 480 - 200);
    // The nine overlaps take 4320 samples, so the total may be at most 19680, and the converter's
    // delay may cost fewer than 200 more.
    EXPECT_LE(rig.player->totalWritten(), 24000 - 9 * 480);
    std::vector<float> played = rig.puller.pull(24000);
    float peak = 0;
    // The largest sample is checked instead of each one, because blending 480 samples, or 8.8
    // cycles of the tone, mixes parts that are out of phase and dips at the boundaries. The zeros
    // after the end of the stream do not affect a peak.
    for (std::size_t i = 4000; i < 20000; ++i)
        peak = std::max(peak, std::fabs(played[i]));
    EXPECT_NEAR(peak, 0.5f, 0.02f);

    rig.player->resetForNextGeneration();
    rig.player->appendSamples(constant(2400, 0.5f), 24000); // the playback rate: no conversion
    EXPECT_EQ(rig.player->totalWritten(), 1920);

    ManualLoop loop;
    auto detached = StreamingAudioPlayer::create(loop);
    // Unlike the detached player given chunks without a rate, this one has a rate to convert from
    // but none to convert to.
    detached->appendSamples(constant(1600, 0.5f), 16000);
    EXPECT_EQ(detached->totalWritten(), 0) << "without a playback format the chunk is ignored";
}
