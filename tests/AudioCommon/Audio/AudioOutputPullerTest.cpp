// AudioOutputPullerTest.cpp - a pulled source played on a playback backend's output stream.
#include "AudioCommon/Audio/AudioOutputPuller.h"

#include "Platform/Audio/Fakes/FakeAudioPlaybackBackend.h"

#include <gtest/gtest.h>

using AudioCommon::AudioOutputPuller;
using Platform::Audio::AudioBackendError;
using Platform::Audio::AudioFormat;
using Platform::Audio::FakeAudioPlaybackBackend;

// Follows one puller through its whole cycle of refused start, connect, start, stop, reconnect and
// disconnect. The fake backend numbers its streams in creation order, so stream 0 belongs to the
// first connection and stream 1 to its replacement.
TEST(AudioOutputPuller, playsTheRenderFunctionMonoAtTheConnectedRateWhileStarted)
{
    FakeAudioPlaybackBackend backend;
    AudioOutputPuller puller(backend, std::string("speakers"));
    EXPECT_THROW(puller.start(), AudioBackendError) << "nothing connected";

    int calls = 0;
    puller.connect(
        [&](float* samples, int frameCount) {
            ++calls;
            for (int i = 0; i < frameCount; ++i)
                samples[i] = float(i);
        },
        24000);
    // This handle is kept past the reconnect below, where it must report that its stream was
    // destroyed.
    auto output = backend.stream(0);
    EXPECT_EQ(output.format(), AudioFormat::standard(24000, 1));
    EXPECT_EQ(output.requestedDeviceUid(), "speakers");
    EXPECT_TRUE(output.pull(4).empty()) << "connected is not started";

    puller.start();
    EXPECT_TRUE(puller.isRunning());
    EXPECT_EQ(output.pull(4), (std::vector<float> { 0, 1, 2, 3 }));
    puller.stop();
    EXPECT_FALSE(puller.isRunning());
    EXPECT_TRUE(output.pull(4).empty());
    // Three pulls were made but one came between start and stop, so a count of 1 shows that the
    // idle pulls never reached the render function.
    EXPECT_EQ(calls, 1);

    // A new connection replaces the old stream; disconnecting drops it.
    puller.connect([](float*, int) {}, 16000);
    EXPECT_TRUE(output.isDestroyed());
    EXPECT_EQ(backend.stream(1).format(), AudioFormat::standard(16000, 1));
    puller.disconnect();
    EXPECT_TRUE(backend.stream(1).isDestroyed());
}

TEST(AudioOutputPuller, refusedRatesAndFailedStartsAreErrors)
{
    FakeAudioPlaybackBackend backend;
    AudioOutputPuller puller(backend);
    EXPECT_THROW(puller.connect([](float*, int) {}, 0), AudioBackendError);
    // The zero rate must be refused before a stream is opened, so that a failed connect leaves
    // nothing behind.
    EXPECT_EQ(backend.streamCount(), 0u);

    // The scripted failure hits start and not connect: connecting succeeds, and the error surfaces
    // with its kind intact.
    backend.scriptStartFailure(AudioBackendError::Kind::deviceUnavailable, "The audio output is not available.");
    puller.connect([](float*, int) {}, 24000);
    try {
        puller.start();
        ADD_FAILURE() << "start should fail";
    } catch (const AudioBackendError& error) {
        EXPECT_EQ(error.kind(), AudioBackendError::Kind::deviceUnavailable);
    }
    EXPECT_FALSE(puller.isRunning());
}
