// SafetensorsFuzzer.cpp - arbitrary bytes as a safetensors weight file: read in memory under both rules for
// types this layer lacks, and as a model folder's weights into a small network. Refused with the file's own
// errors or read, never a read outside the bytes nor tensors larger than the data they came from.
#include "MLXCommon/WeightLoadingError.h"
#include "Platform/Tensor/Safetensors.h"
#include "Platform/Tensor/nn/Module.h"
#include "Platform/Tensor/nn/UpdateError.h"
#include "SpeechVAD/SafetensorsWeights.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

    const auto& folder = FuzzScratch::folder("safetensors");
    if (!FuzzScratch::write(folder / "model.safetensors", std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    SmallNetwork network;
    try {
        SpeechVAD::loadSafetensorsWeights(network, folder);
        if (network.parameter("weight").shape() != Tensor::Shape { 3, 2 })
            __builtin_trap();
    } catch (const Tensor::SafetensorsError&) {
    } catch (const Tensor::nn::UpdateError&) {
    } catch (const MLXCommon::WeightLoadingError&) {
    }
    return 0;
}
