// SafetensorsWriter.cpp - writes a safetensors file one tensor at a time, for files too large to hold.
#include "Platform/Foundation/Invariant.h"
#include "Platform/Tensor/Safetensors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace Platform::Tensor {

struct SafetensorsWriter::Stream {
    std::ofstream file;
};

namespace {

    [[noreturn]] void refuseWrite(const std::filesystem::path& path, const std::string& reason)
    {
        throw SafetensorsError(SafetensorsError::Kind::unwritable, path, reason);
    }

    std::uint64_t plannedByteCount(const SafetensorsWriter::Planned& planned, const std::filesystem::path& path)
    {
        std::uint64_t bytes = dtypeSize(planned.dtype);
        for (std::int64_t extent : planned.shape) {
            if (extent < 0 || __builtin_mul_overflow(bytes, static_cast<std::uint64_t>(extent), &bytes))
                refuseWrite(path, "tensor '" + planned.name + "' has an impossible shape");
        }
        return bytes;
    }

} // namespace

SafetensorsWriter::SafetensorsWriter(
    const std::filesystem::path& path, std::vector<Planned> tensors, const std::map<std::string, std::string>& metadata)
    : m_path(path)
    , m_planned(std::move(tensors))
    , m_stream(std::make_unique<Stream>())
{
    // Name order, as save() writes: the same tensors make the same file either way.
    std::sort(m_planned.begin(), m_planned.end(), [](const Planned& a, const Planned& b) { return a.name < b.name; });
    nlohmann::json header = nlohmann::json::object();
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < m_planned.size(); ++i) {
        const Planned& planned = m_planned[i];
        if (planned.name == "__metadata__")
            refuseWrite(path, "a tensor cannot be named __metadata__");
        if (i > 0 && m_planned[i - 1].name == planned.name)
            refuseWrite(path, "tensor '" + planned.name + "' is planned twice");
        std::uint64_t end = 0;
        if (__builtin_add_overflow(offset, plannedByteCount(planned, path), &end))
            refuseWrite(path, "the tensors add up beyond what a file can hold");
        header[planned.name] = { { "dtype", std::string(dtypeName(planned.dtype)) }, { "shape", planned.shape },
            { "data_offsets", { offset, end } } };
        offset = end;
    }
    if (!metadata.empty())
        header["__metadata__"] = metadata;
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    const std::uint64_t length = text.size();

    m_temporary = path;
    m_temporary += ".partial";
    m_stream->file.open(m_temporary, std::ios::binary | std::ios::trunc);
    if (!m_stream->file)
        refuseWrite(path, std::strerror(errno));
    m_stream->file.write(reinterpret_cast<const char*>(&length), 8);
    m_stream->file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!m_stream->file)
        refuseWrite(path, "write failed");
}

SafetensorsWriter::~SafetensorsWriter()
{
    if (m_finished)
        return;
    m_stream->file.close();
    std::error_code ignored;
    std::filesystem::remove(m_temporary, ignored);
}

void SafetensorsWriter::write(const std::string& name, const Tensor& tensor)
{
    TAVRIN_INVARIANT(m_next < m_planned.size() && !m_finished, "SafetensorsWriter::write: more tensors than planned");
    const Planned& planned = m_planned[m_next];
    TAVRIN_INVARIANT(planned.name == name && planned.dtype == tensor.dtype() && planned.shape == tensor.shape(),
        "SafetensorsWriter::write: tensor out of the planned order or shape");
    const auto bytes = tensor.bytes();
    m_stream->file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!m_stream->file)
        refuseWrite(m_path, "write failed");
    ++m_next;
}

void SafetensorsWriter::finish()
{
    TAVRIN_INVARIANT(m_next == m_planned.size() && !m_finished, "SafetensorsWriter::finish: tensors missing");
    m_stream->file.flush();
    const bool written = static_cast<bool>(m_stream->file);
    m_stream->file.close();
    if (!written || m_stream->file.fail())
        refuseWrite(m_path, "write failed");
    std::error_code error;
    std::filesystem::rename(m_temporary, m_path, error);
    if (error)
        refuseWrite(m_path, error.message());
    m_finished = true;
}

} // namespace Platform::Tensor
