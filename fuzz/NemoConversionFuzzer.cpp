// NemoConversionFuzzer.cpp - arbitrary bytes as a downloaded checkpoint archive, converted as the install
// converts it: through the tar, the YAML configuration, the tokenizer model, the state dict's zip and
// pickle and every tensor to the written model folder. Refused with the converter's own error or
// converted into a complete folder; never a crash, nor a file outside the scratch folder.
#include "ParakeetASR/Nemo/NemoConversion.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = FuzzScratch::folder("nemo");
    const auto archive = folder / "model.nemo";
    const auto destination = folder / "model";
    if (!FuzzScratch::write(archive, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    // Both weight formats: 8-bit codes go through the quantiser, float16 through the narrowing.
    const auto format = size % 2 == 0 ? ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::int8
                                      : ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::float16;
    try {
        ParakeetASR::Nemo::convertNemo(archive, destination, format);
        if (!ParakeetASR::Nemo::isCompleteModelFolder(destination))
            __builtin_trap();
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
        // A refused archive leaves no working folder behind.
        if (std::filesystem::exists(destination / ".partial"))
            __builtin_trap();
    }
    return 0;
}
