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

namespace Platform::Tensor {

struct SafetensorsFile {
    std::map<std::string, Tensor> tensors;
    // The header's "__metadata__" (text to text); empty when absent.
    std::map<std::string, std::string> metadata;
};

namespace Safetensors {

// Reads a whole file. Throws SafetensorsError (unreadable or malformed).
SafetensorsFile load(const std::filesystem::path& path);
// Reads a file image held in memory; `path` only labels errors.
SafetensorsFile parse(std::span<const std::byte> image, const std::filesystem::path& path);
// Writes tensors (in name order) and metadata, through a temporary file renamed into place.
// Throws SafetensorsError (unwritable).
void save(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors,
          const std::map<std::string, std::string>& metadata = {});

} // namespace Safetensors
} // namespace Platform::Tensor
