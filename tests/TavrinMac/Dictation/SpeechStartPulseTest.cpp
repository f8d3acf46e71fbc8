// SpeechStartPulseTest.cpp - the start of speech through the application's hotkey, session controller and
// capture, recording from the test's own PulseAudio daemon. The main loop runs in virtual time, which stands
// still between the press and the end of the hotkey's arm delay, while the daemon plays a tone in real time:
// what is said in that span, before the session has started, must be in the recording from its first sample.
// Nothing here depends on how fast the machine is: every wait is on an event, with a guard against a hang.
#include "Support/DictationTestRig.h"

#include "Platform/Audio/PulseAudioCaptureBackend.h"
#include "Support/PulseAudioRig.h"
#include "TavrinMac/Shell/ShellAppRig.h"

#include <atomic>
#include <cmath>

using namespace Tavrin::Testing;
using Platform::Audio::AudioCaptureBackend;
using Platform::Audio::AudioCaptureRequest;
using Platform::Audio::AudioCaptureStream;

namespace {

// A stream of the real backend that counts itself running once its start returned.
class CountedStream final : public AudioCaptureStream {
public:
    CountedStream(std::unique_ptr<AudioCaptureStream> inner, std::shared_ptr<std::atomic<int>> started)
        : m_inner(std::move(inner))
        , m_started(std::move(started))
    {
    }
    void start() override
    {
        m_inner->start();
        m_started->fetch_add(1);
    }
    void stop() override { m_inner->stop(); }
    bool isRunning() const override { return m_inner->isRunning(); }
    std::optional<AudioFormat> format() const override { return m_inner->format(); }
    std::string deviceUid() const override { return m_inner->deviceUid(); }

private:
    std::unique_ptr<AudioCaptureStream> m_inner;
    std::shared_ptr<std::atomic<int>> m_started;
};

// The machine's audio server as the application uses it, telling the test when a stream has started.
class CountingPulseBackend final : public AudioCaptureBackend {
public:
    std::vector<AudioInputDevice> inputDevices() override { return m_inner.inputDevices(); }
    std::unique_ptr<AudioCaptureStream> makeCaptureStream(AudioCaptureRequest request) override
    {
        return std::make_unique<CountedStream>(m_inner.makeCaptureStream(std::move(request)), started);
    }
    Platform::Audio::AudioDeviceSubscription subscribeDeviceChanges(
        std::function<void(const Platform::Audio::AudioDeviceChange&)> callback) override
    {
        return m_inner.subscribeDeviceChanges(std::move(callback));
    }
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);

private:
    Platform::Audio::PulseAudioCaptureBackend m_inner;
};

// Root mean square of channel 0 of the recording in 10 ms windows.
std::vector<double> windowLevels(const RescueWindow& recording, double& rate)
{
    std::vector<float> samples;
    for (const SharedAudioPCMBuffer& buffer : recording.buffers()) {
        rate = buffer->format().sampleRate();
        for (AudioPCMBuffer::FrameCount frame = 0; frame < buffer->frameLength(); ++frame)
            samples.push_back(
                buffer->hasFloatData() ? buffer->floatChannel(0)[frame] : buffer->int16Channel(0)[frame] / 32768.0f);
    }
    const std::size_t window = static_cast<std::size_t>(rate / 100);
    std::vector<double> levels;
    for (std::size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / double(window)));
    }
    return levels;
}

} // namespace

TEST(SpeechStart, aToneSpokenRightAfterTheHotkeyPressIsRecordedFromItsFirstSample)
{
    std::unique_ptr<PulseAudioRig> pulse;
    try {
        pulse = std::make_unique<PulseAudioRig>();
        pulse->addLoopbackMicrophone();
    } catch (const std::exception& error) {
        FAIL() << "the PulseAudio test daemon did not start: " << error.what();
    }
    // Half a second of 440 Hz at half scale: 0.35 RMS against the rig's digital silence.
    constexpr double toneSeconds = 0.5;
    TemporaryFolder folder;
    const std::string tone = (folder.path() / "tone.wav").string();
    const std::string silence = (folder.path() / "silence.wav").string();
    for (const auto& made : { pulse->run({ "sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth",
                                  std::to_string(toneSeconds), "sine", "440", "vol", "0.5" }),
             pulse->run({ "sox", "-n", "-r", "48000", "-c", "1", "-b", "16", silence, "trim", "0", "0.3" }) })
        ASSERT_EQ(made.exitCode, 0) << made.output;

    CountingPulseBackend backend;
    ShellAppRig rig;
    rig.captureBackend = &backend;
    MacAudioCaptureService::saveSelectedDeviceUID(rig.d.preferences, "testloop");
    auto engine = std::make_shared<ScriptedStreamingEngine>(rig.d.loop);
    TavrinMacApp& app = rig.create(engine);
    MacRecordingCoordinator& coordinator = *app.coordinator();
    MenuBarIconLabel label(rig.d.loop, rig.app, rig.opener);
    rig.wire(label);

    // Right Super goes down. Virtual time stands at the press until the tone has been played.
    rig.pressHotkey();
    ASSERT_TRUE(rig.d.pumpUntil([&] { return backend.started->load() == 1; }))
        << "no microphone was opened at the press";
    EXPECT_EQ(coordinator.state(), State::idle()) << "the session started before the arm delay";
    // paplay returns once the daemon has played the file. The rig's null sink renders nothing while nothing
    // plays, so a pause before the tone is played as well; the one after it carries the tone through.
    for (const std::string& file : { silence, tone, silence }) {
        const auto played = pulse->run({ "paplay", "--device=testsink", file });
        ASSERT_EQ(played.exitCode, 0) << played.output;
    }

    // The arm delay passes, the session starts and takes over the microphone opened at the press.
    rig.d.advance(0.2);
    ASSERT_TRUE(rig.d.pumpUntil([&] { return coordinator.audioCaptureService().isRecording(); }));
    EXPECT_EQ(backend.started->load(), 1) << "the session opened a second stream";
    rig.d.advance(0.4);
    rig.observer.emit(
        { Platform::Desktop::InputEvent::Type::flagsChanged, Platform::Desktop::KeyCode::rightCommand, 0 });
    ASSERT_TRUE(rig.d.pumpUntil([&] { return engine->inputEnded; })) << "the recording never ended";

    double rate = 0;
    const std::vector<double> levels = windowLevels(coordinator.capturedRescue(), rate);
    const auto loud = [](double level) { return level > 0.175; }; // half the tone's level
    const auto onset = std::find_if(levels.begin(), levels.end(), loud);
    ASSERT_NE(onset, levels.end()) << "the tone is not in the recording";
    const auto end = std::find_if_not(onset, levels.end(), loud);
    // Recorded before the tone began: the recording started ahead of it, so nothing of it was cut.
    ASSERT_GE(onset - levels.begin(), 5) << "less than 50 ms of the pause before the tone";
    // Quiet up to the window where the tone begins (which holds part of it).
    EXPECT_TRUE(std::all_of(levels.begin(), onset - 1, [](double level) { return level < 0.01; }));
    // Its whole length, within two 10 ms windows (one at each edge) and a 10 ms margin.
    EXPECT_NEAR(double(end - onset) / 100.0, toneSeconds, 0.03);
    EXPECT_NE(end, levels.end()) << "the end of the tone is missing";
}
