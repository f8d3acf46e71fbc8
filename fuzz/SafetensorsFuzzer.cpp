// SafetensorsFuzzer.cpp - arbitrary bytes as a safetensors weight file: read in memory under both rules for
// types this layer lacks, and as a model folder's weights into a small network. Refused with the file's own
// errors or read, never a read outside the bytes nor tensors larger than the data they came from.
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/Module.h"
#include "Platform/Tensor/nn/UpdateError.h"
#include "SpeechVAD/SafetensorsWeights.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>

namespace {

// A linear layer's parameters, without the layer's arithmetic.
class SmallNetwork : public Platform::Tensor::nn::Module {
public:
    SmallNetwork()
    {
        registerParameter("weight", Platform::Tensor::Tensor::zeros({ 3, 2 }));
        registerParameter("bias", Platform::Tensor::Tensor::zeros({ 3 }));
    }
};

const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tavrin-fuzz-safetensors-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Tensor = Platform::Tensor;
    const std::span<const std::byte> image(reinterpret_cast<const std::byte*>(data), size);
    for (auto unsupported : { Tensor::UnsupportedTypes::refuse, Tensor::UnsupportedTypes::skip }) {
        try {
            const auto file = Tensor::Safetensors::parse(image, "fuzz.safetensors", unsupported);
            std::size_t bytes = 0;
            for (const auto& [name, tensor] : file.tensors) {
                bytes += tensor.nbytes();
                // Every element, whatever its type, widens to a float.
                if (tensor.toFloats().size() != static_cast<std::size_t>(tensor.size()))
                    __builtin_trap();
            }
            // Tensors do not overlap, so together they hold no more than the file.
            if (bytes > size)
                __builtin_trap();
        } catch (const Tensor::SafetensorsError&) {
        }
    }

    const std::filesystem::path file = scratchFolder() / "model.safetensors";
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    } else {
        return 0;
    }
    SmallNetwork network;
    try {
        SpeechVAD::loadSafetensorsWeights(network, scratchFolder());
        if (network.parameter("weight").shape() != Tensor::Shape { 3, 2 })
            __builtin_trap();
    } catch (const Tensor::SafetensorsError&) {
    } catch (const Tensor::nn::UpdateError&) {
    } catch (const MLXCommon::WeightLoadingError&) {
    }
    return 0;
}
