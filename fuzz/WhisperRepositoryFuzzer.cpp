// WhisperRepositoryFuzzer.cpp - arbitrary bytes as a downloaded Whisper checkpoint repository (its
// configuration, generation configuration, weights whole or sharded with their index, tokenizer files),
// made into a variant folder as the install makes it. Refused with the checkpoint's or the weight file's
// own error, or made; never a crash.
//
// Input: records of one byte naming the file (its value modulo the names below), four bytes of length
// (little-endian, cut to what is left) and the file's bytes.
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include "FuzzScratch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::array<const char*, 9> fileNames { "config.json", "generation_config.json", "model.safetensors",
    "model.safetensors.index.json", "model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors",
    "tokenizer.json", "tokenizer_config.json", "merges.txt" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = FuzzScratch::folder("whisper");
    const auto repository = scratch / "repository";
    const auto variant = scratch / "variant";
    std::error_code ignored;
    std::filesystem::remove_all(repository, ignored);
    std::filesystem::remove_all(variant, ignored);
    std::filesystem::create_directories(repository);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (input.size() >= 5) {
        const char* name = fileNames[static_cast<unsigned char>(input[0]) % fileNames.size()];
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= std::uint32_t(static_cast<unsigned char>(input[1 + i])) << (8 * i);
        input.remove_prefix(5);
        const std::string_view bytes = input.substr(0, length);
        input.remove_prefix(bytes.size());
        if (!FuzzScratch::write(repository / name, bytes))
            return 0;
    }
    try {
        Ventriq::Networks::WhisperVariantFolder::make(repository, variant);
    } catch (const Ventriq::Networks::WhisperCheckpointError&) {
    } catch (const Platform::Tensor::SafetensorsError&) {
    } catch (const Platform::ModelRuntime::MLModelError&) {
    }
    return 0;
}
