// WhisperConversionBench.cpp - converting a downloaded checkpoint of the large-v3-turbo size (random float16
// weights, written here into a temporary folder one tensor at a time) into a variant folder, as the install
// does on the user's machine. Figures, each a ratio to a reference of the same run:
//
//   peak_vs_folder   peak resident memory of the process over the converted folder's size (target <= 1.2:
//                    the conversion must stream, never hold the checkpoint)
//   x_copy           the conversion's time over a plain copy of the checkpoint's weight file
#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Platform::Tensor::SafetensorsWriter;
using Platform::Tensor::Tensor;

// The turbo checkpoint's config.json: 32 encoder layers, 4 decoder layers, width 1280, 128 mel bins.
constexpr const char* turboConfig = R"({"d_model": 1280, "encoder_layers": 32, "decoder_layers": 4,
  "encoder_attention_heads": 20, "decoder_attention_heads": 20, "encoder_ffn_dim": 5120, "decoder_ffn_dim": 5120,
  "num_mel_bins": 128, "max_source_positions": 1500, "max_target_positions": 448, "vocab_size": 51866})";

std::uint64_t nextRandom(std::uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Small float16 values of random sign and mantissa.
Tensor randomHalf(const Platform::Tensor::Shape& shape, std::uint64_t seed)
{
    Tensor tensor(shape, Platform::Tensor::DType::f16);
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    auto bytes = tensor.mutableBytes();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto bits = static_cast<std::uint16_t>(0x2000 | (nextRandom(state) & 0x83ff));
        std::memcpy(bytes.data() + i, &bits, 2);
    }
    return tensor;
}

std::uintmax_t folderSize(const fs::path& folder)
{
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

long peakResidentBytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// A checkpoint folder as the hub serves it, removed with this object. Written a tensor at a time, so
// making it costs no more memory than converting it should.
struct RandomCheckpoint {
    fs::path folder;

    RandomCheckpoint()
    {
        std::string pattern = (fs::temp_directory_path() / "tavrin-whisper-conversion-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        folder = pattern;
        std::ofstream(folder / "config.json") << turboConfig;
        std::ofstream(folder / "generation_config.json") << R"({"alignment_heads": [[2, 4], [3, 0]]})";
        const auto dimensions = Ventriq::Networks::WhisperDimensions::fromConfig(folder / "config.json");
        std::vector<SafetensorsWriter::Planned> planned;
        for (const auto& layouts : { dimensions.encoderTensors(), dimensions.decoderTensors() })
            for (const auto& layout : layouts)
                planned.push_back({ "model." + layout.name, Platform::Tensor::DType::f16, layout.shape });
        SafetensorsWriter writer(folder / "model.safetensors", planned);
        std::uint64_t seed = 1;
        for (const auto& next : writer.order())
            writer.write(next.name, randomHalf(next.shape, ++seed));
        writer.finish();
    }
    ~RandomCheckpoint()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    RandomCheckpoint(const RandomCheckpoint&) = delete;
    RandomCheckpoint& operator=(const RandomCheckpoint&) = delete;
};

void ConvertTurboCheckpoint(benchmark::State& state)
{
    RandomCheckpoint checkpoint;
    const fs::path variant = checkpoint.folder / "variant";
    const fs::path copy = checkpoint.folder / "copy.safetensors";
    double convertSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        fs::remove_all(variant);
        fs::remove(copy);
        const auto copyStart = Clock::now();
        fs::copy_file(checkpoint.folder / "model.safetensors", copy);
        copySeconds += std::chrono::duration<double>(Clock::now() - copyStart).count();
        fs::remove(copy);
        const auto start = Clock::now();
        Ventriq::Networks::WhisperVariantFolder::make(checkpoint.folder, variant);
        convertSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double converted = static_cast<double>(folderSize(variant));
    state.counters["peak_vs_folder"] = static_cast<double>(peakResidentBytes()) / converted;
    state.counters["x_copy"] = convertSeconds / copySeconds;
}

BENCHMARK(ConvertTurboCheckpoint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
