// NpzArchive.cpp - .npz reading through libzip; .npy headers are parsed for descr, fortran_order and shape.
#include "NpzArchive.h"

#include <zip.h>

#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>

namespace Tavrin::Testing {

int64_t NpzArray::elementCount() const
{
    int64_t count = 1;
    for (int64_t d : shape)
        count *= d;
    return count;
}

namespace {

    struct ZipCloser {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };

    template <typename T> void widen(const uint8_t* data, int64_t count, std::vector<double>& out)
    {
        out.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            T value;
            std::memcpy(&value, data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
            out[static_cast<size_t>(i)] = static_cast<double>(value);
        }
    }

    NpzArray parseNpy(const std::vector<uint8_t>& bytes, const std::string& where)
    {
        auto fail = [&](const std::string& why) { throw std::runtime_error(where + ": " + why); };
        if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY", 6) != 0)
            fail("not an .npy member");
        const int major = bytes[6];
        size_t headerLength = 0;
        size_t offset = 0;
        if (major == 1) {
            headerLength = bytes[8] | (bytes[9] << 8);
            offset = 10;
        } else {
            if (bytes.size() < 12)
                fail("truncated header");
            headerLength = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (static_cast<size_t>(bytes[11]) << 24);
            offset = 12;
        }
        if (offset + headerLength > bytes.size())
            fail("truncated header");
        const std::string header(reinterpret_cast<const char*>(bytes.data() + offset), headerLength);
        std::smatch match;
        if (!std::regex_search(header, match, std::regex("'descr':\\s*'([^']*)'")))
            fail("no descr");
        const std::string descr = match[1];
        if (std::regex_search(header, match, std::regex("'fortran_order':\\s*True")))
            fail("Fortran order is not supported");
        if (!std::regex_search(header, match, std::regex("'shape':\\s*\\(([^)]*)\\)")))
            fail("no shape");
        NpzArray array;
        const std::string dims = match[1];
        std::regex number("[0-9]+");
        for (auto it = std::sregex_iterator(dims.begin(), dims.end(), number); it != std::sregex_iterator(); ++it)
            array.shape.push_back(std::stoll(it->str()));
        const int64_t count = array.elementCount();
        const uint8_t* data = bytes.data() + offset + headerLength;
        const size_t available = bytes.size() - offset - headerLength;
        auto need = [&](size_t width) {
            if (static_cast<size_t>(count) * width > available)
                fail("data shorter than its shape");
        };
        if (descr == "<f4") {
            need(4);
            widen<float>(data, count, array.values);
        } else if (descr == "<f8") {
            need(8);
            widen<double>(data, count, array.values);
        } else if (descr == "<i4") {
            need(4);
            widen<int32_t>(data, count, array.values);
        } else if (descr == "<i8") {
            need(8);
            widen<int64_t>(data, count, array.values);
        } else if (descr == "|b1" || descr == "|u1") {
            need(1);
            widen<uint8_t>(data, count, array.values);
        } else if (descr.starts_with("<U")) {
            const size_t width = std::stoul(descr.substr(2));
            need(4 * width);
            for (int64_t i = 0; i < count * static_cast<int64_t>(width); ++i) {
                uint32_t code;
                std::memcpy(&code, data + 4 * i, 4);
                if (code != 0)
                    array.text.push_back(code < 128 ? static_cast<char>(code) : '?');
            }
        } else {
            fail("element type " + descr + " is not supported");
        }
        return array;
    }

} // namespace

NpzArchive::NpzArchive(const std::filesystem::path& file)
    : m_file(file)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        throw std::runtime_error(file.string() + ": cannot be opened as a zip archive");
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0)
            throw std::runtime_error(file.string() + ": unreadable member");
        std::string name = stat.name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".npy")
            continue;
        std::vector<uint8_t> bytes(stat.size);
        zip_file_t* member = zip_fopen_index(archive.get(), i, 0);
        if (!member)
            throw std::runtime_error(file.string() + ": cannot open " + name);
        const zip_int64_t read = zip_fread(member, bytes.data(), bytes.size());
        zip_fclose(member);
        if (read != static_cast<zip_int64_t>(bytes.size()))
            throw std::runtime_error(file.string() + ": short read of " + name);
        name.resize(name.size() - 4);
        m_arrays.emplace(name, parseNpy(bytes, file.string() + ":" + name));
    }
}

const NpzArray& NpzArchive::at(const std::string& name) const
{
    auto it = m_arrays.find(name);
    if (it == m_arrays.end())
        throw std::runtime_error(m_file.string() + ": no array named " + name);
    return it->second;
}

std::vector<std::string> NpzArchive::names() const
{
    std::vector<std::string> result;
    for (const auto& [name, array] : m_arrays)
        result.push_back(name);
    return result;
}

} // namespace Tavrin::Testing
