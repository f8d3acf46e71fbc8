// Safetensors.h - reads and writes safetensors files (8-byte header length, JSON header, data).
//
// Reading checks everything before trusting it: the header length against the file size (and at most
// 100 MB), the JSON (nesting depth, types), each dtype, each shape's byte count (overflow-checked)
// against its offsets, every range inside the data area, and that ranges do not overlap. Any violation throws
// SafetensorsError naming the file; a hostile file never causes a read outside the file.
// Any thread; no shared state.
#pragma once

#include "Platform/Tensor/SafetensorsError.h"
#include "Platform/Tensor/Tensor.h"

#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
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

// One tensor's place in a file, as its checked header gives it.
struct SafetensorsEntry {
    std::string name;
    DType dtype {};
    Shape shape;
    // Absolute position of the first byte in the file, and the byte count.
    std::uint64_t offset = 0;
    std::uint64_t byteCount = 0;
};

// A file's header without its data, so a large file can be read one tensor at a time.
struct SafetensorsHeader {
    // In header order; tensors of unsupported types (UnsupportedTypes::skip) are left out.
    std::vector<SafetensorsEntry> entries;
    std::map<std::string, std::string> metadata;
    std::vector<std::string> skipped;
};

// Reads one tensor at a time from an open file. Any thread; one reader per thread.
class SafetensorsReader {
public:
    // Opens and checks the header as load() does. Throws SafetensorsError.
    explicit SafetensorsReader(
        const std::filesystem::path& path, UnsupportedTypes unsupported = UnsupportedTypes::refuse);
    ~SafetensorsReader();
    SafetensorsReader(const SafetensorsReader&) = delete;
    SafetensorsReader& operator=(const SafetensorsReader&) = delete;

    const SafetensorsHeader& header() const { return m_header; }
    const std::filesystem::path& path() const { return m_path; }
    // Reads the tensor of an entry of this header. Throws SafetensorsError (unreadable) when the file
    // shrank since it was opened.
    Tensor read(const SafetensorsEntry& entry);

private:
    std::filesystem::path m_path;
    SafetensorsHeader m_header;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

// Writes a file one tensor at a time: the header first (from the planned names, types and shapes), then
// each tensor's bytes in name order, through a temporary file renamed into place by finish(). A writer
// destroyed before finish() removes its temporary file. Any thread; one writer per thread.
class SafetensorsWriter {
public:
    struct Planned {
        std::string name;
        DType dtype {};
        Shape shape;
    };

    // Throws SafetensorsError (unwritable).
    SafetensorsWriter(const std::filesystem::path& path, std::vector<Planned> tensors,
        const std::map<std::string, std::string>& metadata = {});
    ~SafetensorsWriter();
    SafetensorsWriter(const SafetensorsWriter&) = delete;
    SafetensorsWriter& operator=(const SafetensorsWriter&) = delete;

    // The planned tensors in the order write() takes them (by name).
    const std::vector<Planned>& order() const { return m_planned; }
    // Writes the next tensor; it must have the next planned name, type and shape (an invariant).
    // Throws SafetensorsError (unwritable).
    void write(const std::string& name, const Tensor& tensor);
    // Every planned tensor must be written. Throws SafetensorsError (unwritable).
    void finish();

private:
    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    std::vector<Planned> m_planned;
    std::size_t m_next = 0;
    bool m_finished = false;
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

namespace Safetensors {

    // Reads a file's header only, checked as load() checks it. Throws SafetensorsError.
    SafetensorsHeader readHeader(
        const std::filesystem::path& path, UnsupportedTypes unsupported = UnsupportedTypes::refuse);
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
