// Safetensors.cpp - bounds-checked safetensors reader and writer.
#include "Platform/Tensor/Safetensors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace Platform::Tensor::Safetensors {
namespace {

    static_assert(std::endian::native == std::endian::little, "safetensors data is little-endian");

    constexpr int maxNesting = 16;
    constexpr std::size_t maxRank = 32;
    // The published checkpoints' headers are well under a megabyte.
    constexpr std::uint64_t maxHeaderLength = 100'000'000;
    constexpr char metadataKey[] = "__metadata__";

    struct Entry {
        std::string name;
        DType dtype;
        Shape shape;
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        bool skipped = false;
    };

    struct Header {
        std::vector<Entry> entries;
        std::map<std::string, std::string> metadata;
    };

    [[noreturn]] void malformed(const std::filesystem::path& path, const std::string& reason)
    {
        throw SafetensorsError(SafetensorsError::Kind::malformed, path, reason);
    }

    // The JSON parser recurses on nesting; a legitimate header never nests deeper than three.
    void checkNesting(std::string_view text, const std::filesystem::path& path)
    {
        int depth = 0;
        bool inString = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                if (++depth > maxNesting)
                    malformed(path, "header nested too deeply");
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
    }

    std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what, const std::filesystem::path& path)
    {
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            malformed(path, what + " is not a non-negative integer");
        return value.get<std::uint64_t>();
    }

    // Element sizes of well-known safetensors types this layer has no DType for.
    std::optional<std::uint64_t> unsupportedTypeSize(std::string_view name)
    {
        if (name == "I64" || name == "U64" || name == "F64")
            return 8;
        if (name == "I16" || name == "U16")
            return 2;
        if (name == "I8" || name == "F8_E4M3" || name == "F8_E5M2")
            return 1;
        return std::nullopt;
    }

    Entry parseEntry(const std::string& name, const nlohmann::json& value, std::uint64_t dataSize,
        const std::filesystem::path& path, UnsupportedTypes unsupported)
    {
        const std::string where = "tensor '" + name + "'";
        if (!value.is_object())
            malformed(path, where + " is not an object");
        const auto dtype = value.find("dtype");
        const auto shape = value.find("shape");
        const auto offsets = value.find("data_offsets");
        if (dtype == value.end() || shape == value.end() || offsets == value.end())
            malformed(path, where + " lacks dtype, shape or data_offsets");
        if (!dtype->is_string())
            malformed(path, where + " has a dtype that is not text");
        Entry entry;
        entry.name = name;
        const auto type = dtypeFromName(dtype->get<std::string>());
        const auto skippedSize = type || unsupported == UnsupportedTypes::refuse
            ? std::nullopt
            : unsupportedTypeSize(dtype->get<std::string>());
        if (!type && !skippedSize)
            malformed(path, where + " has unsupported dtype '" + dtype->get<std::string>() + "'");
        entry.dtype = type.value_or(DType::u8);
        entry.skipped = !type;
        if (!shape->is_array() || shape->size() > maxRank)
            malformed(path, where + " has an invalid shape");
        std::uint64_t bytes = skippedSize.value_or(dtypeSize(entry.dtype));
        // Counted as the tensor counts its elements: a zero extent makes no bytes, but the extents before
        // it must still multiply within 64 signed bits.
        std::int64_t elements = 1;
        for (const auto& extent : *shape) {
            const std::uint64_t e = unsignedValue(extent, where + " shape extent", path);
            if (e > static_cast<std::uint64_t>(INT64_MAX) || __builtin_mul_overflow(bytes, e, &bytes))
                malformed(path, where + " has a shape whose byte count overflows");
            if (__builtin_mul_overflow(elements, static_cast<std::int64_t>(e), &elements))
                malformed(path, where + " has a shape whose element count overflows");
            entry.shape.push_back(static_cast<std::int64_t>(e));
        }
        if (!offsets->is_array() || offsets->size() != 2)
            malformed(path, where + " has invalid data_offsets");
        entry.begin = unsignedValue((*offsets)[0], where + " offset", path);
        entry.end = unsignedValue((*offsets)[1], where + " offset", path);
        if (entry.begin > entry.end || entry.end > dataSize)
            malformed(path, where + " lies outside the data area");
        if (entry.end - entry.begin != bytes)
            malformed(path, where + " byte count does not match its shape and dtype");
        return entry;
    }

    // Notes the first top-level key given twice; everything else is only walked over, so the pass is
    // linear in the header's size (the parser's callback form re-scans the parent object per entry).
    class RepeatedKeyFinder : public nlohmann::json::json_sax_t {
    public:
        std::optional<std::string> repeated;

        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return ++m_depth, true; }
        bool end_object() override { return --m_depth, true; }
        bool start_array(std::size_t) override { return ++m_depth, true; }
        bool end_array() override { return --m_depth, true; }
        bool key(string_t& name) override
        {
            if (m_depth == 1 && !m_names.insert(name).second && !repeated)
                repeated = name;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) override
        {
            m_error = error.what();
            return false;
        }
        const std::string& error() const { return m_error; }

    private:
        int m_depth = 0;
        std::set<std::string> m_names;
        std::string m_error;
    };

    Header parseHeader(
        std::string_view text, std::uint64_t dataSize, const std::filesystem::path& path, UnsupportedTypes unsupported)
    {
        checkNesting(text, path);
        // JSON keeps the last of two equal keys; a tensor named twice is ambiguous, so it is refused.
        RepeatedKeyFinder finder;
        if (!nlohmann::json::sax_parse(text, &finder))
            malformed(path, "header is not valid JSON (" + finder.error() + ")");
        const std::optional<std::string>& repeated = finder.repeated;
        nlohmann::json json;
        try {
            json = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& error) {
            malformed(path, std::string("header is not valid JSON (") + error.what() + ")");
        }
        if (repeated)
            malformed(path, "header names '" + *repeated + "' more than once");
        if (!json.is_object())
            malformed(path, "header is not a JSON object");
        Header header;
        for (const auto& [name, value] : json.items()) {
            if (name == metadataKey) {
                if (!value.is_object())
                    malformed(path, "__metadata__ is not an object");
                for (const auto& [key, text] : value.items()) {
                    if (!text.is_string())
                        malformed(path, "__metadata__ value '" + key + "' is not text");
                    header.metadata[key] = text.get<std::string>();
                }
                continue;
            }
            header.entries.push_back(parseEntry(name, value, dataSize, path, unsupported));
        }
        std::vector<const Entry*> ordered;
        for (const Entry& e : header.entries)
            ordered.push_back(&e);
        std::sort(ordered.begin(), ordered.end(), [](const Entry* a, const Entry* b) {
            return a->begin != b->begin ? a->begin < b->begin : a->end < b->end;
        });
        for (std::size_t i = 1; i < ordered.size(); ++i)
            if (ordered[i]->begin < ordered[i - 1]->end)
                malformed(path, "tensor '" + ordered[i]->name + "' overlaps another");
        return header;
    }

    std::uint64_t headerLength(const std::byte* prefix)
    {
        std::uint64_t length = 0;
        std::memcpy(&length, prefix, 8);
        return length;
    }

    using ReadFunction = std::function<void(std::uint64_t, std::byte*, std::size_t)>;

    // Reads and checks the header through `read(offset, destination, count)` over a file of `size` bytes.
    SafetensorsHeader readCheckedHeader(
        std::uint64_t size, const ReadFunction& read, const std::filesystem::path& path, UnsupportedTypes unsupported)
    {
        if (size < 8)
            malformed(path, "file shorter than its 8-byte header length");
        std::byte prefix[8];
        read(0, prefix, 8);
        const std::uint64_t length = headerLength(prefix);
        if (length > size - 8)
            malformed(path, "header length runs past the end of the file");
        if (length > maxHeaderLength)
            malformed(path, "header is longer than " + std::to_string(maxHeaderLength) + " bytes");
        std::string text(static_cast<std::size_t>(length), '\0');
        read(8, reinterpret_cast<std::byte*>(text.data()), text.size());
        const std::uint64_t dataStart = 8 + length;
        Header header = parseHeader(text, size - dataStart, path, unsupported);
        SafetensorsHeader checked;
        checked.metadata = std::move(header.metadata);
        for (Entry& entry : header.entries) {
            if (entry.skipped) {
                checked.skipped.push_back(std::move(entry.name));
                continue;
            }
            checked.entries.push_back(SafetensorsEntry { std::move(entry.name), entry.dtype, std::move(entry.shape),
                dataStart + entry.begin, entry.end - entry.begin });
        }
        return checked;
    }

    Tensor readEntry(const SafetensorsEntry& entry, const ReadFunction& read)
    {
        Tensor tensor(entry.shape, entry.dtype);
        auto bytes = tensor.mutableBytes();
        if (!bytes.empty())
            read(entry.offset, bytes.data(), bytes.size());
        return tensor;
    }

    // Reads the header and data through `read(offset, destination, count)` over a file of `size` bytes.
    SafetensorsFile readImage(
        std::uint64_t size, const ReadFunction& read, const std::filesystem::path& path, UnsupportedTypes unsupported)
    {
        SafetensorsHeader header = readCheckedHeader(size, read, path, unsupported);
        SafetensorsFile file;
        file.metadata = std::move(header.metadata);
        file.skipped = std::move(header.skipped);
        for (const SafetensorsEntry& entry : header.entries)
            file.tensors.insert_or_assign(entry.name, readEntry(entry, read));
        return file;
    }

    struct OpenFile {
        std::ifstream stream;
        std::uint64_t size = 0;
    };

    OpenFile openFile(const std::filesystem::path& path)
    {
        OpenFile file;
        file.stream.open(path, std::ios::binary);
        if (!file.stream)
            throw SafetensorsError(SafetensorsError::Kind::unreadable, path, std::strerror(errno));
        std::error_code error;
        file.size = std::filesystem::file_size(path, error);
        if (error)
            throw SafetensorsError(SafetensorsError::Kind::unreadable, path, error.message());
        return file;
    }

    ReadFunction streamReader(std::ifstream& stream, const std::filesystem::path& path)
    {
        return [&stream, &path](std::uint64_t offset, std::byte* destination, std::size_t count) {
            stream.clear();
            stream.seekg(static_cast<std::streamoff>(offset));
            stream.read(reinterpret_cast<char*>(destination), static_cast<std::streamsize>(count));
            if (!stream || static_cast<std::size_t>(stream.gcount()) != count)
                throw SafetensorsError(
                    SafetensorsError::Kind::unreadable, path, "read failed (file changed or truncated)");
        };
    }

} // namespace

SafetensorsFile parse(std::span<const std::byte> image, const std::filesystem::path& path, UnsupportedTypes unsupported)
{
    return readImage(
        image.size(),
        [&](std::uint64_t offset, std::byte* destination, std::size_t count) {
            std::memcpy(destination, image.data() + offset, count);
        },
        path, unsupported);
}

SafetensorsFile load(const std::filesystem::path& path, UnsupportedTypes unsupported)
{
    OpenFile file = openFile(path);
    return readImage(file.size, streamReader(file.stream, path), path, unsupported);
}

SafetensorsHeader readHeader(const std::filesystem::path& path, UnsupportedTypes unsupported)
{
    OpenFile file = openFile(path);
    return readCheckedHeader(file.size, streamReader(file.stream, path), path, unsupported);
}

void save(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors,
    const std::map<std::string, std::string>& metadata)
{
    nlohmann::json header = nlohmann::json::object();
    std::uint64_t offset = 0;
    for (const auto& [name, tensor] : tensors) {
        if (name == metadataKey)
            throw SafetensorsError(SafetensorsError::Kind::unwritable, path, "a tensor cannot be named __metadata__");
        header[name] = { { "dtype", std::string(dtypeName(tensor.dtype())) }, { "shape", tensor.shape() },
            { "data_offsets", { offset, offset + tensor.nbytes() } } };
        offset += tensor.nbytes();
    }
    if (!metadata.empty())
        header[metadataKey] = metadata;
    std::string text = header.dump();
    // Pads with spaces so the data area starts 8-byte aligned.
    text.append((8 - text.size() % 8) % 8, ' ');
    const std::uint64_t length = text.size();

    std::filesystem::path temporary = path;
    temporary += ".partial";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream)
            throw SafetensorsError(SafetensorsError::Kind::unwritable, path, std::strerror(errno));
        stream.write(reinterpret_cast<const char*>(&length), 8);
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        for (const auto& [name, tensor] : tensors) {
            const auto bytes = tensor.bytes();
            stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        stream.flush();
        if (!stream) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw SafetensorsError(SafetensorsError::Kind::unwritable, path, "write failed");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw SafetensorsError(SafetensorsError::Kind::unwritable, path, error.message());
    }
}

} // namespace Platform::Tensor::Safetensors

namespace Platform::Tensor {

struct SafetensorsReader::Stream {
    std::ifstream file;
};

SafetensorsReader::SafetensorsReader(const std::filesystem::path& path, UnsupportedTypes unsupported)
    : m_path(path)
    , m_stream(std::make_unique<Stream>())
{
    Safetensors::OpenFile file = Safetensors::openFile(path);
    m_header
        = Safetensors::readCheckedHeader(file.size, Safetensors::streamReader(file.stream, m_path), path, unsupported);
    m_stream->file = std::move(file.stream);
}

SafetensorsReader::~SafetensorsReader() = default;

Tensor SafetensorsReader::read(const SafetensorsEntry& entry)
{
    return Safetensors::readEntry(entry, Safetensors::streamReader(m_stream->file, m_path));
}

} // namespace Platform::Tensor
