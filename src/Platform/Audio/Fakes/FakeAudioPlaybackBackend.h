// FakeAudioPlaybackBackend.h - a playback backend for tests: the test pulls samples by hand, in
// steps of its choosing, instead of an audio thread pulling in real time; starts may be scripted to
// fail.
//
// pull() runs the stream's render function on the calling thread (the test's stand-in for the
// audio thread) and is serialised with stop(): once stop() returns no render runs. Any thread.
#pragma once

#include "Platform/Audio/AudioPlaybackBackend.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Audio {

// The test's handle on one stream the fake made. Any thread.
class FakePlaybackStreamControl {
public:
    struct State;
    explicit FakePlaybackStreamControl(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    std::optional<std::string> requestedDeviceUid() const;
    AudioFormat format() const;
    bool isRunning() const;
    int startCount() const; // calls of start(), whatever their outcome
    int stopCount() const; // calls of stop() on a running stream
    bool isDestroyed() const;

    // Renders `frames` frames (interleaved) through the render function when the stream runs; a
    // stream that does not run plays nothing and yields an empty list.
    std::vector<float> pull(std::size_t frames);
    // The stream stops running by itself and reports a configuration change (output gone), on the
    // calling thread.
    void fail();

private:
    std::shared_ptr<State> m_state;
};

class FakeAudioPlaybackBackend final : public AudioPlaybackBackend {
public:
    // The output a start without a device uid plays on.
    static constexpr const char* defaultOutput = "fake.output";

    FakeAudioPlaybackBackend();
    ~FakeAudioPlaybackBackend() override;

    // The next start() of any stream fails with this error (scripts are used in order). Formats
    // that cannot be rendered fail on their own, as on a real server.
    void scriptStartFailure(AudioBackendError::Kind kind, std::string message);

    std::size_t streamCount() const;
    FakePlaybackStreamControl stream(std::size_t index) const;

    std::unique_ptr<AudioPlaybackStream> makePlaybackStream(AudioPlaybackRequest request) override;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace Platform::Audio
