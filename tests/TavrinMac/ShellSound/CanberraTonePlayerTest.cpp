// CanberraTonePlayerTest.cpp - the tone player against a private PulseAudio daemon: what it plays reaches
// the null sink's monitor, stop() silences it, and a replay starts it again.
#include "TavrinMac/ShellSound/CanberraTonePlayer.h"

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Support/PulseAudioRig.h"
#include "Support/MonitorRecorder.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <numbers>
#include <vector>

using namespace TavrinMac;
using namespace Platform::Audio;
using namespace std::chrono_literals;

namespace {

// `seconds` of a 440 Hz sine at half scale, 16-bit mono 48 kHz.
void writeTone(const std::filesystem::path& file, double seconds)
{
    Tavrin::Testing::WavFile tone { .sampleRate = 48000, .channels = 1, .samples = {} };
    const auto frames = static_cast<std::uint32_t>(seconds * tone.sampleRate);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double value = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / tone.sampleRate);
        tone.samples.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
    }
    Tavrin::Testing::writeWavFile(file, tone);
}

} // namespace

TEST(CanberraTonePlayer, theToneReachesTheSinkStopSilencesItAndAReplayStartsAgain)
{
    Tavrin::Testing::PulseAudioRig rig;
    Tavrin::Testing::TemporaryFolder folder;
    const FeedbackSound tone { "tone-start", folder.path() / "tone-start.wav" };
    writeTone(tone.file, 4.0);

    PulseAudioCaptureBackend capture;
    Tavrin::Testing::MonitorRecorder recorder;
    auto recording = capture.makeCaptureStream(recorder.request());
    recording->start();
    ASSERT_TRUE(recorder.waitForLevel(false, 0.01, 20)) << "the sink is silent before the tone";

    CanberraTonePlayer player;
    EXPECT_FALSE(player.isPlaying(tone));
    player.play(tone);
    ASSERT_TRUE(recorder.waitForLevel(true, 0.2, 60)) << "the tone never reached the sink";
    EXPECT_TRUE(player.isPlaying(tone));

    player.stop(tone);
    ASSERT_TRUE(recorder.waitForLevel(false, 0.01, 20)) << "stop() did not silence the tone";
    EXPECT_TRUE(recorder.waitForLevel(false, 0.01, 1)) << "and it stays silent";
    EXPECT_FALSE(player.isPlaying(tone));

    player.play(tone);
    EXPECT_TRUE(recorder.waitForLevel(true, 0.2, 60)) << "the replay did not start";
    player.stop(tone);
    recording->stop();
}

TEST(CanberraTonePlayer, aFileThatIsNoSoundIsSkippedWithoutFailing)
{
    Tavrin::Testing::PulseAudioRig rig;
    Tavrin::Testing::TemporaryFolder folder;
    const FeedbackSound broken { "tone-done", folder.path() / "tone-done.wav" };
    std::ofstream(broken.file) << "not a sound";
    CanberraTonePlayer player;
    player.play(broken);
    player.stop(broken);
    EXPECT_FALSE(player.isPlaying(broken));
    EXPECT_FALSE(player.isPlaying({ "tone-key", folder.path() / "never-played.wav" }));
}
