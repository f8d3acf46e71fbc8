// DiarizationScoringBench.cpp - cost of scoring a diarization: the optimally mapped error rate of an
// hour with eight speakers on each side at 10-ms frames. Figure: "xRealTime", seconds of recording
// scored per second of work.
#include "SpeechVAD/Diarization/DiarizationErrorRate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using AudioCommon::DiarizedSegment;

// Turns of 1 … 15 s taking turns among eight speakers over an hour, a fifth of them overlapped.
std::vector<DiarizedSegment> hourOfTurns(unsigned seed, int firstId)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> length(1.0f, 15.0f), chance(0.0f, 1.0f);
    std::uniform_int_distribution<int> speaker(0, 7);
    std::vector<DiarizedSegment> turns;
    for (float at = 0; at < 3600.0f;) {
        const float end = std::min(at + length(random), 3600.0f);
        turns.push_back({ at, end, firstId + speaker(random) });
        if (chance(random) < 0.2f)
            turns.push_back({ at + 0.5f, end, firstId + speaker(random) });
        at = end;
    }
    return turns;
}

void optimalMappingHour(benchmark::State& state)
{
    const auto reference = hourOfTurns(1, 0);
    const auto hypothesis = hourOfTurns(2, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeechVAD::computeDERWithOptimalMapping(reference, hypothesis, 0.25f, 0.01f));
    state.counters["xRealTime"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * 3600.0, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(optimalMappingHour)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
