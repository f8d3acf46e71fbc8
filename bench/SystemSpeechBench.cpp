// SystemSpeechBench.cpp - the system speech engine (pocketsphinx) on the dictation fixture, fed as
// 48 kHz stereo capture buffers.
//
// Figures are ratios to the fixture's audio duration, read in the same run:
//   rtf               processing time / audio duration, capture delivered as fast as possible
//                     (includes the per-dictation model load, as a user's dictation does)
//   final_delay_ratio time from the last captured buffer to the last final result / audio duration,
//                     capture paced at real time (what the user waits for after speaking)
//   end_delay_ratio   the same up to the end of the result stream (analyser finalised)
//   second_first_result_ratio
//                     time from the first buffer to the first result of a second dictation on one
//                     service (its model kept loaded) / the same for a first dictation (which loads it)
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"

#include "Platform/Async/ThreadLoop.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

using namespace TavrinMac;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;
using Clock = std::chrono::steady_clock;

namespace {

const std::string fixture = std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/speech/dictation-48k-stereo.wav";
constexpr AudioPCMBuffer::FrameCount captureFrames = 8192;

struct Capture {
    AudioFormat format = AudioFormat::standard(48000, 2);
    std::vector<SharedAudioPCMBuffer> buffers;
    double seconds = 0.0;
};

// The fixture as float planar capture buffers; empty when it cannot be read as 16-bit PCM.
Capture loadCapture()
{
    std::ifstream file(fixture, std::ios::binary);
    const std::vector<char> bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    auto read = [&](std::size_t at, std::size_t size) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, size);
        return value;
    };
    Capture capture;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return capture;
    std::uint32_t channels = 0;
    double rate = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = read(at + 4, 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body)
            break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && read(body, 2) == 1 && read(body + 14, 2) == 16) {
            channels = read(body + 2, 2);
            rate = read(body + 4, 4);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && channels > 0) {
            capture.format = AudioFormat::standard(rate, channels);
            const std::size_t frames = size / 2 / channels;
            const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data() + body);
            for (std::size_t first = 0; first < frames; first += captureFrames) {
                const auto length = AudioPCMBuffer::FrameCount(std::min<std::size_t>(captureFrames, frames - first));
                auto buffer = AudioPCMBuffer::create(capture.format, captureFrames);
                buffer->setFrameLength(length);
                for (std::uint32_t channel = 0; channel < channels; ++channel) {
                    auto out = buffer->floatChannel(channel);
                    for (std::size_t frame = 0; frame < length; ++frame)
                        out[frame] = float(samples[(first + frame) * channels + channel]) / 32768.0f;
                }
                capture.buffers.push_back(std::move(buffer));
            }
            capture.seconds = double(frames) / rate;
        }
        at = body + size + (size & 1u);
    }
    return capture;
}

// The application's shape: a main loop on its own thread, the shared feeding executor, one service.
// Kept for the whole process: analysers are released on the main loop after a dictation ends.
struct Rig {
    Platform::Async::ThreadLoop main;
    Platform::Async::ThreadLoop feeding;
    std::shared_ptr<Platform::Speech::SpeechService> service;
    std::vector<std::shared_ptr<Platform::Speech::SpeechService>> retired;

    static Rig& shared()
    {
        static Rig* const rig = new Rig();
        return *rig;
    }

private:
    Rig()
    {
        main.start("bench.main");
        feeding.start("bench.feeding");
        service = Platform::Speech::SystemSpeech::makeService(main);
    }
};

struct Timing {
    Clock::time_point firstBuffer;
    Clock::time_point firstResult;
    bool sawResult = false;
    Clock::time_point lastBuffer;
    Clock::time_point lastFinal;
    Clock::time_point ended;
    bool sawFinal = false;
};

Platform::Async::Task<void> collect(TranscriptionResultStream stream, Timing* timing, std::promise<void>* done)
{
    for (;;) {
        auto result = co_await Platform::Async::next(stream);
        if (!result)
            break;
        if (!timing->sawResult) {
            timing->firstResult = Clock::now();
            timing->sawResult = true;
        }
        if (result->isFinal) {
            timing->lastFinal = Clock::now();
            timing->sawFinal = true;
        }
    }
    timing->ended = Clock::now();
    done->set_value();
}

// One dictation through the engine; `paced` yields each buffer at its real-time instant.
Timing dictate(const Capture& capture, bool paced, std::shared_ptr<Platform::Speech::SpeechService> service = nullptr)
{
    Rig& rig = Rig::shared();
    AppleSpeechAnalyzerEngine engine(rig.main, service ? service : rig.service, rig.feeding, [] { return true; });
    auto channel = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
    Timing timing;
    std::promise<void> done;
    auto ended = done.get_future();
    auto stream = engine.transcribe(std::move(channel.receiver), capture.format, Platform::Locale::Locale("en_US"));
    Platform::Async::startTask(rig.main, collect(std::move(stream), &timing, &done));

    const auto start = Clock::now();
    timing.firstBuffer = start;
    const double bufferSeconds = captureFrames / capture.format.sampleRate();
    for (std::size_t i = 0; i < capture.buffers.size(); ++i) {
        if (paced)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(i + 1) * bufferSeconds));
        channel.sender.yield(capture.buffers[i]);
    }
    timing.lastBuffer = Clock::now();
    channel.sender.finish();
    ended.wait();
    return timing;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

bool ready(benchmark::State& state, const Capture& capture)
{
    if (capture.buffers.empty()) {
        state.SkipWithError(("cannot read " + fixture).c_str());
        return false;
    }
    if (!Platform::Speech::SystemSpeech::isAvailable() || !Rig::shared().service) {
        state.SkipWithError("no system speech: install pocketsphinx-en-us and libpocketsphinx-dev");
        return false;
    }
    return true;
}

void BM_SystemSpeechRealTimeFactor(benchmark::State& state)
{
    const Capture capture = loadCapture();
    if (!ready(state, capture))
        return;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const Timing timing = dictate(capture, false);
        const double elapsed = seconds(timing.ended - start);
        if (!timing.sawFinal) {
            state.SkipWithError("no final result");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["audio_s"] = capture.seconds;
    state.counters["rtf"] = total / double(state.iterations()) / capture.seconds;
}
BENCHMARK(BM_SystemSpeechRealTimeFactor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SystemSpeechFinalDelay(benchmark::State& state)
{
    const Capture capture = loadCapture();
    if (!ready(state, capture))
        return;
    double total = 0;
    double totalEnd = 0;
    for (auto _ : state) {
        const Timing timing = dictate(capture, true);
        if (!timing.sawFinal) {
            state.SkipWithError("no final result");
            return;
        }
        // The recogniser ends an utterance at a pause, so the last final may come before capture
        // ends (delay 0); the stream still ends only after finalisation.
        const double delay = std::max(0.0, seconds(timing.lastFinal - timing.lastBuffer));
        state.SetIterationTime(delay);
        total += delay;
        totalEnd += seconds(timing.ended - timing.lastBuffer);
    }
    state.counters["audio_s"] = capture.seconds;
    state.counters["final_delay_ratio"] = total / double(state.iterations()) / capture.seconds;
    state.counters["end_delay_ratio"] = totalEnd / double(state.iterations()) / capture.seconds;
}
BENCHMARK(BM_SystemSpeechFinalDelay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SystemSpeechSecondDictationFirstResult(benchmark::State& state)
{
    const Capture capture = loadCapture();
    if (!ready(state, capture))
        return;
    double cold = 0;
    double warm = 0;
    for (auto _ : state) {
        // A service of its own, so its first dictation loads the model as every dictation once did.
        std::shared_ptr<Platform::Speech::SpeechService> service
            = Platform::Speech::SystemSpeech::makeService(Rig::shared().main);
        const Timing first = dictate(capture, false, service);
        const Timing second = dictate(capture, false, service);
        if (!first.sawResult || !second.sawResult) {
            state.SkipWithError("no result");
            return;
        }
        const double secondDelay = seconds(second.firstResult - second.firstBuffer);
        state.SetIterationTime(secondDelay);
        cold += seconds(first.firstResult - first.firstBuffer);
        warm += secondDelay;
        // Analysers are released on the main loop after their dictation; like the shared service,
        // this one is kept for the whole process so none outlives it.
        Rig::shared().retired.push_back(std::move(service));
    }
    state.counters["first_dictation_s"] = cold / double(state.iterations());
    state.counters["second_dictation_s"] = warm / double(state.iterations());
    state.counters["second_first_result_ratio"] = warm / cold;
}
BENCHMARK(BM_SystemSpeechSecondDictationFirstResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
