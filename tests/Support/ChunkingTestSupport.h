// ChunkingTestSupport.h - doubles and rig for the chunking, batch-on-stop and speech-observation tests:
// a voice model whose probability is written into the audio, a batch engine that records its calls,
// capture buffers, and two manual loops (main and background) pumped together.
#pragma once

#include "AudioCommon/Protocols/StreamingVADProvider.h"
#include "Platform/Async/Channel.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tavrin::Testing {

using Platform::Async::ManualLoop;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;

// Answers the first sample of each chunk as its speech probability, so a test writes the detector's
// view into the audio itself: 512 samples of 0.9 are one chunk of speech. `fail` makes every chunk
// fail, by throwing or by answering the model's failure value 0.
class ProbeVADProvider final : public AudioCommon::StreamingVADProvider {
public:
    enum class Failure { none, throws, answersZero };

    int inputSampleRate() const override { return 16000; }
    int chunkSize() const override { return 512; }
    float processChunk(std::span<const float> chunk) override
    {
        ++scoredChunks;
        switch (fail) {
        case Failure::none:
            return chunk[0];
        case Failure::throws:
            throw std::runtime_error("inference failed");
        case Failure::answersZero:
            return 0.0f;
        }
        return 0.0f;
    }
    void resetState() override { ++resets; }

    Failure fail = Failure::none;
    int scoredChunks = 0;
    int resets = 0;
};

// One chunk (512 samples) of each probability, in order.
inline std::vector<float> chunks(std::initializer_list<std::pair<float, int>> runs)
{
    std::vector<float> samples;
    for (const auto& [probability, count] : runs)
        samples.insert(samples.end(), static_cast<std::size_t>(count) * 512, probability);
    return samples;
}

// A planar float buffer holding `channels` copies of `samples` (channel c scaled by `otherChannels`
// for c > 0, so a test can tell the first channel from the rest).
inline SharedAudioPCMBuffer floatBuffer(
    std::span<const float> samples, double rate = 16000, std::uint32_t channels = 1, float otherChannels = 1.0f)
{
    std::unique_ptr<AudioPCMBuffer> buffer = AudioPCMBuffer::create(
        AudioFormat::standard(rate, channels), static_cast<AudioPCMBuffer::FrameCount>(samples.size()));
    buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(samples.size()));
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        std::span<float> out = buffer->floatChannel(channel);
        for (std::size_t i = 0; i < samples.size(); ++i)
            out[i] = channel == 0 ? samples[i] : samples[i] * otherChannels;
    }
    return SharedAudioPCMBuffer(std::move(buffer));
}

inline SharedAudioPCMBuffer int16Buffer(std::size_t frames, double rate = 16000)
{
    auto format
        = AudioFormat::make(Platform::Audio::CommonFormat::int16, rate, 1, Platform::Audio::ChannelLayout::planar);
    std::unique_ptr<AudioPCMBuffer> buffer
        = AudioPCMBuffer::create(*format, static_cast<AudioPCMBuffer::FrameCount>(frames));
    buffer->setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(frames));
    return SharedAudioPCMBuffer(std::move(buffer));
}

// `samples` cut into buffers of `frames` (the last one shorter).
inline std::vector<SharedAudioPCMBuffer> captureBuffers(
    const std::vector<float>& samples, std::size_t frames, double rate = 16000, std::uint32_t channels = 1)
{
    std::vector<SharedAudioPCMBuffer> buffers;
    for (std::size_t start = 0; start < samples.size(); start += frames) {
        const std::size_t count = std::min(frames, samples.size() - start);
        buffers.push_back(floatBuffer(std::span<const float>(samples).subspan(start, count), rate, channels));
    }
    return buffers;
}

// A batch engine that records each call. It answers at once with answer(callIndex) (default "u1",
// "u2", ...; a thrown exception fails the call), or, with `hold` set, keeps the call open until the
// test completes `held[callIndex]`.
class FakeBatchEngine final : public TavrinMac::SpeechEngine {
public:
    struct Call {
        std::vector<float> samples;
        int sampleRate = 0;
        std::string locale;
        int buffersSentBefore = 0; // capture progress when the call began (set through `progress`)
    };

    TavrinMac::EngineID id() const override { return TavrinMac::EngineID::parakeetTDT; }
    TavrinMac::EngineTranscriptionMode mode() const override { return TavrinMac::EngineTranscriptionMode::batch; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale) override { co_return; }

    Platform::Async::Task<std::string> transcribeAudio(
        std::vector<float> samples, int sampleRate, Platform::Locale::Locale locale) override
    {
        const std::size_t index = calls.size();
        calls.push_back({ std::move(samples), sampleRate, locale.identifier(), progress ? *progress : 0 });
        ++active;
        mostActiveAtOnce = std::max(mostActiveAtOnce, active);
        struct Leave {
            int& active;
            ~Leave() { --active; }
        } leave { active };
        if (hold) {
            Platform::Async::OneShot<std::string> reply;
            held.push_back(reply);
            std::string text = co_await reply;
            co_return text;
        }
        if (answer)
            co_return answer(index);
        co_return "u" + std::to_string(index + 1);
    }

    std::function<std::string(std::size_t)> answer;
    bool hold = false;
    std::vector<Platform::Async::OneShot<std::string>> held;
    const int* progress = nullptr;
    std::vector<Call> calls;
    int active = 0;
    int mostActiveAtOnce = 0;
};

// What a consumer of a result stream saw.
struct Results {
    std::vector<TavrinMac::TranscriptionResult> received;
    bool finished = false;
};

inline Platform::Async::Task<void> collect(
    TavrinMac::TranscriptionResultStream stream, std::shared_ptr<Results> results)
{
    for (;;) {
        std::optional<TavrinMac::TranscriptionResult> result = co_await Platform::Async::next(stream);
        if (!result)
            break;
        results->received.push_back(std::move(*result));
    }
    results->finished = true;
}

// The main loop, a background executor, preferences and the capture stream of one dictation.
struct Rig {
    ManualLoop loop;
    ManualLoop background;
    Platform::Foundation::MemoryPreferences preferences;
    std::shared_ptr<FakeBatchEngine> engine = std::make_shared<FakeBatchEngine>();
    Platform::Async::ChannelEnds<SharedAudioPCMBuffer> capture = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
    int buffersSent = 0;

    Rig() { engine->progress = &buffersSent; }

    void pump()
    {
        while (loop.runUntilIdle() + background.runUntilIdle() > 0) { }
    }
    void send(SharedAudioPCMBuffer buffer)
    {
        capture.sender.yield(std::move(buffer));
        ++buffersSent;
        pump();
    }
    void sendAll(const std::vector<SharedAudioPCMBuffer>& buffers)
    {
        for (const SharedAudioPCMBuffer& buffer : buffers)
            send(buffer);
    }
    void stopCapture()
    {
        capture.sender.finish();
        capture.sender = {};
        pump();
    }
    std::shared_ptr<Results> consume(TavrinMac::TranscriptionResultStream stream)
    {
        auto results = std::make_shared<Results>();
        Platform::Async::startTask(loop, collect(std::move(stream), results));
        pump();
        return results;
    }
};

inline TavrinMac::TranscriptionResult partialResult(std::string text) { return { std::move(text), false, false }; }
inline TavrinMac::TranscriptionResult finalResult(std::string text) { return { std::move(text), true, false }; }

} // namespace Tavrin::Testing

namespace TavrinMac {
inline void PrintTo(const TranscriptionResult& result, std::ostream* out)
{
    *out << (result.isFinal ? "final " : "partial ") << (result.isStatus ? "status " : "") << '"' << result.text << '"';
}
} // namespace TavrinMac
