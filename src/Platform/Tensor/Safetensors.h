// Safetensors.h - reads and writes safetensors files (8-byte header length, JSON header, data).
//
// Reading checks everything before trusting it: the header length against the file size, the JSON
// (nesting depth, types), each dtype, each shape's byte count (overflow-checked) against its
// offsets, every range inside the data area, and that ranges do not overlap. Any violation throws
// SafetensorsError naming the file; a hostile file never causes a read outside the file.
// Any thread; no shared state.
#pragma once

#include "Platform/Tensor/SafetensorsError.h"
#include "Platform/Tensor/Tensor.h"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Platform::Tensor {

struct SafetensorsFile {
    std::map<std::string, Tensor> tensors;
    // The header's "__metadata__" (text to text); empty when absent.
    std::map<std::string, std::string> metadata;
    // Tensors left out because this layer has no type for them (UnsupportedTypes::skip only).
    std::vector<std::string> skipped;
};

// What reading does with a tensor of a well-known type this layer does not hold (I64, F64, I16, ...):
// refuse the file, or check its place in the file like any other tensor and leave it out.
enum class UnsupportedTypes { refuse, skip };

namespace Safetensors {

    // Reads a whole file. Throws SafetensorsError (unreadable or malformed).
    SafetensorsFile load(const std::filesystem::path& path, UnsupportedTypes unsupported = UnsupportedTypes::refuse);
    // Reads a file image held in memory; `path` only labels errors.
    SafetensorsFile parse(std::span<const std::byte> image, const std::filesystem::path& path,
        UnsupportedTypes unsupported = UnsupportedTypes::refuse);
    // Writes tensors (in name order) and metadata, through a temporary file renamed into place.
    // Throws SafetensorsError (unwritable).
    void save(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors,
        const std::map<std::string, std::string>& metadata = {});

} // namespace Safetensors
} // namespace Platform::Tensor
