// SafetensorsHeaderBench.cpp - reading a safetensors header of many small tensors (a hostile file of the
// kind that once took minutes: each entry re-scanned the object before it), as a ratio to parsing the
// same header text as plain JSON, measured in the same run.
//
// Counter: "x_plain_json" = header read time / plain parse time. It stays flat as the entry count grows
// when the read is linear (about 2 to 4); a read quadratic in the entries grows with them (hundreds at
// 40,000).
#include "Platform/Tensor/Safetensors.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A file image of `entries` one-element float16 tensors, back to back.
std::vector<std::byte> manyTensors(int entries, std::string& header)
{
    header = "{";
    for (int i = 0; i < entries; ++i) {
        header += (i ? ",\"" : "\"") + std::string("model.layers.") + std::to_string(i)
            + ".weight\":{\"dtype\":\"F16\",\"shape\":[1],\"data_offsets\":[" + std::to_string(2 * i) + ","
            + std::to_string(2 * i + 2) + "]}";
    }
    header += "}";
    const std::uint64_t length = header.size();
    std::vector<std::byte> image(8 + header.size() + 2 * static_cast<std::size_t>(entries));
    std::memcpy(image.data(), &length, 8);
    std::memcpy(image.data() + 8, header.data(), header.size());
    return image;
}

void BM_ManyEntryHeader(benchmark::State& state)
{
    std::string header;
    const std::vector<std::byte> image = manyTensors(static_cast<int>(state.range(0)), header);
    double read = 0, plain = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(Platform::Tensor::Safetensors::parse(image, "many.safetensors"));
        read += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        benchmark::DoNotOptimize(nlohmann::json::parse(header));
        plain += std::chrono::duration<double>(Clock::now() - start).count();
        ++rounds;
    }
    state.counters["x_plain_json"] = read / plain;
    state.counters["read_ms"] = read / static_cast<double>(rounds) * 1e3;
}

} // namespace

BENCHMARK(BM_ManyEntryHeader)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
