// CompiledModelManifestFuzzer.cpp - arbitrary text as a compiled model's model.json: checked and refused
// with MLModelError, or read; whatever is read is written out and read back to the same manifest.
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModelError.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Platform::ModelRuntime::CompiledModelManifest;
    CompiledModelManifest manifest;
    try {
        manifest = CompiledModelManifest::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Platform::ModelRuntime::MLModelError&) {
        return 0;
    }
    // Weight files stay plain names inside the folder.
    for (const auto& file : manifest.weightFiles) {
        if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos)
            __builtin_trap();
    }
    const std::string written = manifest.toJson();
    try {
        if (CompiledModelManifest::parse(written).toJson() != written)
            __builtin_trap();
    } catch (const Platform::ModelRuntime::MLModelError&) {
        __builtin_trap();
    }
    return 0;
}
