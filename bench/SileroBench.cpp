// SileroBench.cpp - cost of scoring one 32 ms chunk with the Silero voice-activity model, both variants,
// on one thread. The figure is "xRealTime": seconds of audio scored per second of work (the reference
// being real time, 32 ms per chunk), so 1000 means one chunk costs 32 µs.
#include "AudioCommon/Audio/AudioFileLoader.h"
#include "SpeechVAD/VAD/SileroCompiledModel.h"
#include "SpeechVAD/VAD/SileroVADModel.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using SpeechVAD::SileroVADEngine;
using SpeechVAD::SileroVADModel;

const fs::path shared = TAVRIN_TEST_DATA_DIR;

// The model folder of a variant, made in a temporary folder that is removed afterwards.
std::shared_ptr<SileroVADModel> loadModel(SileroVADEngine engine)
{
    std::string pattern = (fs::temp_directory_path() / "tavrin-silero-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    const fs::path folder = pattern;
    const fs::path weights = fs::path(TAVRIN_MODELS_DIR) / "silero-vad-v5/model.safetensors";
    if (engine == SileroVADEngine::mlx)
        fs::copy_file(weights, folder / "model.safetensors");
    else
        SpeechVAD::SileroCompiledModel::make(weights, folder / SpeechVAD::SileroCompiledModel::folderName);
    auto model = SileroVADModel::load(folder, "bench/silero", engine);
    fs::remove_all(folder);
    return model;
}

void scoreChunk(benchmark::State& state, SileroVADEngine engine)
{
    openblas_set_num_threads(1);
    const std::vector<float> audio
        = AudioCommon::AudioFileLoader::loadWAV(shared / "fixtures/vad/speech-16k.wav").first;
    const std::size_t chunks = audio.size() / SileroVADModel::samplesPerChunk;
    auto model = loadModel(engine);

    std::size_t next = 0;
    for (auto _ : state) {
        const std::span<const float> chunk(
            audio.data() + next * SileroVADModel::samplesPerChunk, SileroVADModel::samplesPerChunk);
        benchmark::DoNotOptimize(model->processChunk(chunk));
        if (++next == chunks) {
            next = 0;
            model->resetState();
        }
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * 0.032;
    state.counters["xRealTime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(scoreChunk, mlx, SileroVADEngine::mlx)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scoreChunk, coreml, SileroVADEngine::coreml)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
