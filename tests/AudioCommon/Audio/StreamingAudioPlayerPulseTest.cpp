// StreamingAudioPlayerPulseTest.cpp - the player on an output of its own, against a private PulseAudio
// daemon: what it plays into the null sink comes back from the sink's monitor.
#include "AudioCommon/Audio/StreamingAudioPlayer.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Platform/Audio/PulseAudioPlaybackBackend.h"
#include "Support/LoopPump.h"
#include "Support/MonitorRecorder.h"
#include "Support/PulseAudioRig.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace Platform::Audio;
using AudioCommon::StreamingAudioPlayer;
using namespace std::chrono_literals;

namespace {

// The greatest normalised cross-correlation of `reference` with `captured` over every lag.
double bestCorrelation(const std::vector<float>& reference, const std::vector<float>& captured)
{
    double refEnergy = 0;
    for (float v : reference)
        refEnergy += double(v) * v;
    double best = 0;
    // Coarse lags of 4 samples, then the neighbourhood of the best one.
    auto at = [&](long lag) {
        double cross = 0, capEnergy = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const long j = lag + long(i);
            const float got = j >= 0 && j < long(captured.size()) ? captured[std::size_t(j)] : 0.0f;
            cross += double(reference[i]) * got;
            capEnergy += double(got) * got;
        }
        return refEnergy > 0 && capEnergy > 0 ? cross / std::sqrt(refEnergy * capEnergy) : 0.0;
    };
    long bestLag = 0;
    for (long lag = -800; lag <= long(captured.size()) - long(reference.size()) + 800; lag += 4) {
        const double value = at(lag);
        if (value > best) {
            best = value;
            bestLag = lag;
        }
    }
    for (long lag = bestLag - 4; lag <= bestLag + 4; ++lag)
        best = std::max(best, at(lag));
    return best;
}

// Plays `reference` through the player's own output at 16 kHz while recording the monitor.
double playThroughOwnOutput(const std::vector<float>& reference)
{
    Platform::Async::ManualLoop loop;
    PulseAudioCaptureBackend capture;
    Tavrin::Testing::MonitorRecorder recorder;
    auto recording = capture.makeCaptureStream(recorder.request());
    recording->start();

    PulseAudioPlaybackBackend playback;
    auto player = StreamingAudioPlayer::create(loop, playback);
    bool finished = false;
    player->setOnPlaybackFinished([&] { finished = true; });
    player->start(16000);
    EXPECT_EQ(player->sampleRate(), 16000);
    player->appendSamples(reference);
    player->markGenerationComplete();
    EXPECT_TRUE(Tavrin::Testing::pumpUntil([&] { return finished; }, [&] { loop.runUntilIdle(); }, 30s))
        << "the player never reported its finish";
    // Half a second more, so the tail has left the server's buffers.
    EXPECT_TRUE(recorder.waitForSize(recorder.size() + 8000)) << "capture stalled";
    player->stop();
    recording->stop();
    EXPECT_EQ(player->sampleRate(), 0);
    std::lock_guard lock(recorder.mutex);
    return bestCorrelation(reference, recorder.samples);
}

} // namespace

TEST(StreamingAudioPlayerOwnOutput, playsSpeechIntoTheDefaultOutputWhereTheMonitorHearsIt)
{
    Tavrin::Testing::PulseAudioRig rig;
    const auto wav = Tavrin::Testing::readWavFile(Tavrin::Testing::fixturePath("speech/dictation-16k.wav"));
    ASSERT_EQ(wav.sampleRate, 16000);
    std::vector<float> reference;
    for (std::int16_t value : wav.firstChannel())
        reference.push_back(float(value) / 32768.0f);

    // A real-time daemon on a loaded machine can underrun and insert silence into one play-through; a fault
    // of ours shows in every one. So the best of three counts.
    double best = 0;
    for (int attempt = 0; attempt < 3 && best < 0.9; ++attempt)
        best = std::max(best, playThroughOwnOutput(reference));
    EXPECT_GE(best, 0.9);
}

TEST(StreamingAudioPlayerOwnOutput, startIfNeededStartsOnceAndStartNeedsAnOutputBackend)
{
    Tavrin::Testing::PulseAudioRig rig;
    Platform::Async::ManualLoop loop;
    PulseAudioPlaybackBackend playback;
    auto player = StreamingAudioPlayer::create(loop, playback);
    player->startIfNeeded();
    EXPECT_EQ(player->sampleRate(), StreamingAudioPlayer::ownOutputSampleRate);
    player->startIfNeeded(); // already playing on its own output: nothing changes
    EXPECT_EQ(player->sampleRate(), StreamingAudioPlayer::ownOutputSampleRate);
    player->start(22050); // a new output at the new rate
    EXPECT_EQ(player->sampleRate(), 22050);
    player->start(0); // no format: stopped, and no error
    EXPECT_EQ(player->sampleRate(), 0);
    player->stop();

    auto withoutOutput = StreamingAudioPlayer::create(loop);
    EXPECT_THROW(withoutOutput->start(16000), std::logic_error);
    EXPECT_THROW(withoutOutput->startIfNeeded(), std::logic_error);
}
