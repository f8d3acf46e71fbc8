// NemoTestSupport.h - small checkpoint archives made by the test: a tar (plain or gzip) of named
// members, a stored zip of named entries, and a state dict pickle of a few tensors as saving writes it.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Tavrin::Testing {

using Members = std::vector<std::pair<std::string, std::string>>;

inline std::filesystem::path sharedNemo()
{
    return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random-nemo/tiny-random.nemo";
}

inline std::filesystem::path sharedCheckpoint()
{
    return std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fixtures/parakeet/tiny-random";
}

inline void writeTar(const std::filesystem::path& file, const Members& members, bool gzip = false)
{
    archive* writer = archive_write_new();
    archive_write_set_format_gnutar(writer);
    if (gzip)
        archive_write_add_filter_gzip(writer);
    if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the tar");
    for (const auto& [name, bytes] : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// Every member of a tar, in order.
inline Members readTar(const std::filesystem::path& file)
{
    Members members;
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    archive_read_open_filename(reader, file.c_str(), 1 << 16);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        archive_read_data(reader, bytes.data(), bytes.size());
        members.emplace_back(archive_entry_pathname(entry), std::move(bytes));
    }
    archive_read_free(reader);
    return members;
}

inline std::string& member(Members& members, const std::string& suffix)
{
    for (auto& [name, bytes] : members) {
        if (name.ends_with(suffix))
            return bytes;
    }
    throw std::runtime_error("no member " + suffix);
}

// A zip of stored entries, as bytes.
inline std::string writeZip(const std::filesystem::path& scratch, const Members& entries)
{
    int error = 0;
    zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    std::ifstream stream(scratch, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    std::filesystem::remove(scratch);
    return bytes.str();
}

// Entries of a zip, in order.
inline Members readZip(const std::filesystem::path& file)
{
    Members entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string bytes(stat.size, '\0');
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(entry, bytes.data(), bytes.size());
        zip_fclose(entry);
        entries.emplace_back(stat.name, std::move(bytes));
    }
    zip_discard(archive);
    return entries;
}

// Pickle pieces, protocol 2.
struct Pickle {
    std::string bytes = "\x80\x02";

    Pickle& op(char opcode)
    {
        bytes += opcode;
        return *this;
    }
    Pickle& global(const std::string& module, const std::string& name)
    {
        bytes += 'c' + module + '\n' + name + '\n';
        return *this;
    }
    Pickle& text(const std::string& value)
    {
        bytes += 'X';
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((value.size() >> (8 * i)) & 0xff);
        bytes += value;
        return *this;
    }
    Pickle& integer(std::int32_t value)
    {
        bytes += 'J';
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
        return *this;
    }
    Pickle& integers(const std::vector<std::int32_t>& values)
    {
        op('(');
        for (std::int32_t value : values)
            integer(value);
        return op('t');
    }
    Pickle& emptyOrderedDict() { return global("collections", "OrderedDict").op(')').op('R'); }

    // One tensor record: storage (class, key, elements), offset, size, contiguous stride.
    Pickle& tensor(const std::string& storageClass, const std::string& key, std::int32_t storageElements,
        std::int32_t offset, const std::vector<std::int32_t>& size)
    {
        global("torch._utils", "_rebuild_tensor_v2").op('(');
        op('(').text("storage").global("torch", storageClass).text(key).text("cpu").integer(storageElements);
        op('t').op('Q');
        integer(offset).integers(size);
        std::vector<std::int32_t> stride(size.size(), 1);
        for (std::size_t i = size.size(); i-- > 1;)
            stride[i - 1] = stride[i] * size[i];
        integers(stride).op('\x89').emptyOrderedDict().op('t').op('R');
        return *this;
    }
};

// A state dict of one float tensor "name" over storage "0".
inline std::string onePicklishStateDict(const std::string& name, std::int32_t storageElements, std::int32_t offset,
    const std::vector<std::int32_t>& size, const std::string& storageClass = "FloatStorage")
{
    Pickle pickle;
    pickle.emptyOrderedDict().op('(').text(name).tensor(storageClass, "0", storageElements, offset, size);
    pickle.op('u').op('.');
    return pickle.bytes;
}

} // namespace Tavrin::Testing
