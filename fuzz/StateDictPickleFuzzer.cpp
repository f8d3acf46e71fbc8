// StateDictPickleFuzzer.cpp - arbitrary bytes as a checkpoint's pickle: refused with the reader's own
// error or read into tensor records that lie inside their storages and whose element counts fit, and
// settings whose texts come from the stream.
#include "ParakeetASR/Nemo/StateDictPickle.h"
#include "ParakeetASR/Networks/ModelFolderError.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto pickle = ParakeetASR::Nemo::readCheckpointPickle(
            std::span(reinterpret_cast<const std::byte*>(data), size), "data.pkl");
        for (const auto& tensor : pickle.tensors) {
            if (tensor.offset < 0 || tensor.elements() > tensor.storageElements - tensor.offset)
                __builtin_trap();
        }
        for (const auto& [name, setting] : pickle.settings) {
            if (setting.text.size() > size)
                __builtin_trap();
        }
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    }
    return 0;
}
