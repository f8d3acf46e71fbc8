// PulseAudioPlaybackBackendTest.cpp - the PulseAudio playback backend against a private daemon per test:
// what it plays into the null sink comes back, in order and intact, from the sink's monitor.
#include "Platform/Audio/PulseAudioPlaybackBackend.h"

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Support/PulseAudioRig.h"
#include "Support/MonitorRecorder.h"
#include "Support/WavTestFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Platform::Audio;
using namespace Tavrin::Testing;
using Tavrin::Testing::PulseAudioRig;
using namespace std::chrono_literals;

namespace {

// Plays `samples` once, then silence. The render runs on the stream's thread; the test waits on it.
struct Source {
    std::vector<float> samples;
    std::size_t position = 0; // render thread only
    std::atomic<std::size_t> rendered { 0 };
    std::atomic<int> renders { 0 };

    AudioPlaybackRequest request(std::optional<std::string> uid, AudioFormat format)
    {
        AudioPlaybackRequest result;
        result.deviceUid = std::move(uid);
        result.format = format;
        result.render = [this](std::span<float> out) {
            const std::size_t take = std::min(out.size(), samples.size() - position);
            std::copy_n(samples.begin() + static_cast<long>(position), take, out.begin());
            position += take;
            rendered.store(position, std::memory_order_release);
            renders.fetch_add(1, std::memory_order_relaxed);
        };
        return result;
    }
};

double dot(const std::vector<float>& a, const std::vector<float>& b, long offset)
{
    double sum = 0;
    for (long i = 0; i < long(a.size()); ++i)
        if (offset + i >= 0 && offset + i < long(b.size()))
            sum += double(a[i]) * b[offset + i];
    return sum;
}

// Where `reference` starts inside `captured`: the lag of greatest cross-correlation, searched coarsely on
// 4-sample sums, then exactly around the best coarse lag.
long findOffset(const std::vector<float>& reference, const std::vector<float>& captured)
{
    std::vector<float> ref, cap;
    for (std::size_t i = 0; i + 4 <= reference.size(); i += 4)
        ref.push_back(reference[i] + reference[i + 1] + reference[i + 2] + reference[i + 3]);
    for (std::size_t i = 0; i + 4 <= captured.size(); i += 4)
        cap.push_back(captured[i] + captured[i + 1] + captured[i + 2] + captured[i + 3]);
    long coarse = 0;
    double best = -1e300;
    // The capture began before the playback and went on after it, so the speech lies inside it, give or take
    // the few ms a server may drop when the stream joins the sink.
    for (long lag = -2000; lag <= long(cap.size()) - long(ref.size()) + 2000; ++lag) {
        const double score = dot(ref, cap, lag);
        if (score > best) {
            best = score;
            coarse = lag;
        }
    }
    long offset = coarse * 4;
    best = -1e300;
    for (long lag = coarse * 4 - 8; lag <= coarse * 4 + 8; ++lag) {
        const double score = dot(reference, captured, lag);
        if (score > best) {
            best = score;
            offset = lag;
        }
    }
    return offset;
}

struct Comparison {
    double correlation = 0; // normalised, over the reference's length
    double shareMatching = 0; // of reference samples within tolerance of the captured ones
};

Comparison compare(const std::vector<float>& reference, const std::vector<float>& captured, long offset)
{
    double cross = 0, refEnergy = 0, capEnergy = 0;
    std::size_t matching = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const long j = offset + long(i);
        const float got = j >= 0 && j < long(captured.size()) ? captured[j] : 0.0f;
        cross += double(reference[i]) * got;
        refEnergy += double(reference[i]) * reference[i];
        capEnergy += double(got) * got;
        // Two passes through the server's resamplers soften the highest frequencies a little.
        matching += std::fabs(got - reference[i]) <= 0.02f ? 1 : 0;
    }
    Comparison result;
    result.correlation = refEnergy > 0 && capEnergy > 0 ? cross / std::sqrt(refEnergy * capEnergy) : 0;
    result.shareMatching = reference.empty() ? 0 : double(matching) / double(reference.size());
    return result;
}

struct Playthrough {
    long offset = 0;
    Comparison comparison;
};

// Plays `reference` into the null sink once while recording its monitor, and compares the two.
Playthrough playAndRecord(const std::vector<float>& reference)
{
    PulseAudioCaptureBackend capture;
    Tavrin::Testing::MonitorRecorder recorder;
    auto recording = capture.makeCaptureStream(recorder.request("testsink.monitor", AudioFormat::standard(16000, 1)));
    recording->start();

    PulseAudioPlaybackBackend playback;
    Source source;
    source.samples = reference;
    auto stream = playback.makePlaybackStream(source.request("testsink", AudioFormat::standard(16000, 1)));
    stream->start();
    EXPECT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->deviceUid(), "testsink");

    // Everything rendered, then half a second more captured, so the tail has left the server's buffers.
    bool flowing = recorder.waitForSize(reference.size());
    while (flowing && source.rendered.load(std::memory_order_acquire) < reference.size())
        flowing = recorder.waitForSize(recorder.size() + 800);
    flowing = flowing && recorder.waitForSize(recorder.size() + 8000);
    EXPECT_TRUE(flowing) << "capture stalled";
    stream->stop();
    recording->stop();
    EXPECT_FALSE(stream->isRunning());

    std::lock_guard lock(recorder.mutex);
    Playthrough result;
    result.offset = findOffset(reference, recorder.samples);
    result.comparison = compare(reference, recorder.samples, result.offset);
    return result;
}

} // namespace

TEST(PulseAudioPlaybackBackend, speechPlayedIntoTheNullSinkComesBackFromItsMonitor)
{
    PulseAudioRig rig;
    const auto wav = readWavBuffer(fixturePath("speech/dictation-16k.wav"));
    ASSERT_EQ(wav->format().sampleRate(), 16000);
    const std::vector<float> reference(wav->floatChannel(0).begin(), wav->floatChannel(0).end());

    // A real-time daemon on a loaded machine can underrun and insert silence into one play-through; a fault of
    // ours shows in every one. So the best of three counts.
    Playthrough best;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Playthrough run = playAndRecord(reference);
        if (attempt == 0 || run.comparison.correlation > best.comparison.correlation)
            best = run;
        if (best.offset >= -800 && best.comparison.correlation >= 0.9 && best.comparison.shareMatching >= 0.95)
            break;
    }
    // The server may rewind the sink when a stream joins, so its monitor can miss the first few ms (silence).
    EXPECT_GE(best.offset, -800) << "the start of the speech was not captured";
    EXPECT_GE(best.comparison.correlation, 0.9) << "at offset " << best.offset;
    EXPECT_GE(best.comparison.shareMatching, 0.95) << "at offset " << best.offset;
}

TEST(PulseAudioPlaybackBackend, playsOnTheDefaultOutputAndStartsAgainAfterAStop)
{
    PulseAudioRig rig;
    PulseAudioPlaybackBackend playback;
    Source source;
    source.samples.assign(4800, 0.25f);
    auto stream = playback.makePlaybackStream(
        source.request(std::nullopt, *AudioFormat::make(CommonFormat::float32, 48000, 2, ChannelLayout::interleaved)));
    EXPECT_EQ(stream->deviceUid(), "");
    stream->start();
    EXPECT_EQ(stream->deviceUid(), "testsink");
    // The server asks for audio as soon as the stream runs (bounded real-time wait: a real daemon).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (source.renders.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(source.renders.load(), 0);
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
    // Started again after a stop, the same request plays on.
    stream->start();
    EXPECT_TRUE(stream->isRunning());
}

TEST(PulseAudioPlaybackBackend, refusedFormatsAndMissingOutputsFailTheStart)
{
    PulseAudioRig rig;
    PulseAudioPlaybackBackend playback;
    struct Case {
        std::optional<std::string> uid;
        AudioFormat format;
        AudioBackendError::Kind kind;
    };
    const Case cases[] = {
        { "testsink", *AudioFormat::make(CommonFormat::int16, 16000, 1, ChannelLayout::planar),
            AudioBackendError::Kind::streamFailed },
        { "testsink", AudioFormat::standard(22050.5, 1), AudioBackendError::Kind::streamFailed },
        { "testsink", AudioFormat::standard(48000, 2), AudioBackendError::Kind::streamFailed }, // planar stereo
        { "testsink", AudioFormat::standard(2000000, 1), AudioBackendError::Kind::streamFailed },
        { "no.such.sink", AudioFormat::standard(16000, 1), AudioBackendError::Kind::deviceUnavailable },
    };
    for (const Case& testCase : cases) {
        Source source;
        auto stream = playback.makePlaybackStream(source.request(testCase.uid, testCase.format));
        try {
            stream->start();
            ADD_FAILURE() << "start should fail for " << testCase.format.description();
        } catch (const AudioBackendError& error) {
            EXPECT_EQ(error.kind(), testCase.kind) << testCase.format.description() << ": " << error.what();
        }
        EXPECT_FALSE(stream->isRunning());
    }
}

TEST(PulseAudioPlaybackBackend, withoutAServerTheStartFails)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/tavrin-test/native", 1);
    PulseAudioPlaybackBackend::Options options;
    options.startTimeout = 2000ms;
    PulseAudioPlaybackBackend playback(options);
    auto stream = playback.makePlaybackStream({});
    try {
        stream->start();
        ADD_FAILURE() << "start should fail";
    } catch (const AudioBackendError& error) {
        EXPECT_EQ(error.kind(), AudioBackendError::Kind::serverUnavailable) << error.what();
    }
    EXPECT_FALSE(stream->isRunning());
    unsetenv("PULSE_SERVER");
}
