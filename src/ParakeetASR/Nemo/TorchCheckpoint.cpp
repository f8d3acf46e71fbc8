// TorchCheckpoint.cpp - libzip over the state dict's archive; only stored (uncompressed) storage
// entries, so that a tensor is read by seeking, never by inflating the whole entry.
#include "ParakeetASR/Nemo/TorchCheckpoint.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <zip.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace ParakeetASR::Nemo {

namespace {

    using Networks::ModelFolderError;

    constexpr std::uint64_t maxPickleSize = 64 << 20;
    // A tensor is read this much at a time, so an entry that holds less than it declares fails before
    // memory for the whole of it is taken.
    constexpr std::size_t readPiece = 16 << 20;

    std::string zipMessage(zip_error_t* error)
    {
        const char* text = zip_error_strerror(error);
        return text ? text : "unknown error";
    }

    std::optional<Platform::Tensor::DType> dtypeOf(StorageType type)
    {
        switch (type) {
        case StorageType::float32:
            return Platform::Tensor::DType::f32;
        case StorageType::float16:
            return Platform::Tensor::DType::f16;
        case StorageType::bfloat16:
            return Platform::Tensor::DType::bf16;
        case StorageType::int32:
            return Platform::Tensor::DType::i32;
        case StorageType::int64:
            return std::nullopt;
        }
        return std::nullopt;
    }

    class EntryFile {
    public:
        EntryFile(zip_t* archive, std::uint64_t index)
            : m_file(zip_fopen_index(archive, index, 0))
        {
        }
        ~EntryFile()
        {
            if (m_file)
                zip_fclose(m_file);
        }
        EntryFile(const EntryFile&) = delete;
        EntryFile& operator=(const EntryFile&) = delete;
        zip_file_t* get() const { return m_file; }

    private:
        zip_file_t* m_file;
    };

    // Reads `count` bytes from `offset` into `bytes`, a piece at a time; false on any shortfall.
    bool readAt(
        zip_t* archive, std::uint64_t index, std::uint64_t offset, std::uint64_t count, std::vector<std::byte>& bytes)
    {
        EntryFile file(archive, index);
        if (!file.get())
            return false;
        if (offset > 0
            && (offset > std::uint64_t(std::numeric_limits<zip_int64_t>::max())
                || zip_fseek(file.get(), static_cast<zip_int64_t>(offset), SEEK_SET) != 0))
            return false;
        bytes.clear();
        std::size_t done = 0;
        while (done < count) {
            bytes.resize(done + static_cast<std::size_t>(std::min<std::uint64_t>(readPiece, count - done)));
            while (done < bytes.size()) {
                const zip_int64_t got = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
                if (got <= 0)
                    return false;
                done += static_cast<std::size_t>(got);
            }
        }
        return true;
    }

} // namespace

TorchCheckpoint::TorchCheckpoint(const std::filesystem::path& file, std::string fileName)
    : m_fileName(std::move(fileName))
{
    std::error_code error;
    m_archiveSize = std::filesystem::file_size(file, error);
    if (error)
        fail("cannot be read (" + error.message() + ")");
    if (m_archiveSize == 0)
        fail("is empty");
    int code = 0;
    m_archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        const std::string message = zipMessage(&zipError);
        zip_error_fini(&zipError);
        fail("is not a readable zip archive (" + message + ")");
    }
    check();
}

TorchCheckpoint::TorchCheckpoint(std::span<const std::byte> image, std::string fileName)
    : m_fileName(std::move(fileName))
{
    if (image.empty())
        fail("is empty");
    m_archiveSize = image.size();
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_buffer_create(image.data(), image.size(), 0, &zipError);
    if (source)
        m_archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!m_archive) {
        if (source)
            zip_source_free(source);
        const std::string message = zipMessage(&zipError);
        zip_error_fini(&zipError);
        fail("is not a readable zip archive (" + message + ")");
    }
    zip_error_fini(&zipError);
    check();
}

TorchCheckpoint::~TorchCheckpoint()
{
    if (m_archive)
        zip_discard(m_archive);
}

void TorchCheckpoint::fail(const std::string& problem) const { throw ModelFolderError(m_fileName + ": " + problem); }

void TorchCheckpoint::check()
{
    // Closes the archive when a check fails, since the destructor does not run then.
    struct Closer {
        zip_t*& archive;
        bool armed = true;
        ~Closer()
        {
            if (armed && archive) {
                zip_discard(archive);
                archive = nullptr;
            }
        }
    } closer { m_archive };

    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    std::string prefix;
    std::optional<std::uint64_t> pickle;
    std::map<std::string, Entry> entries;
    // Entries' data never share bytes, so together they fit in the archive: a declared size is never
    // taken on trust.
    std::uint64_t stored = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_archive, static_cast<std::uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE))
            fail("holds an entry that cannot be read");
        const std::string name = stat.name;
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            fail("holds the encrypted entry '" + name + "'");
        if (!(stat.valid & ZIP_STAT_COMP_METHOD) || stat.comp_method != ZIP_CM_STORE)
            fail("holds the compressed entry '" + name + "'; a saved state dict stores its entries");
        if (!(stat.valid & ZIP_STAT_COMP_SIZE) || stat.comp_size != stat.size
            || __builtin_add_overflow(stored, stat.size, &stored) || stored > m_archiveSize)
            fail("holds the entry '" + name + "' of " + std::to_string(stat.size) + " bytes, more than the archive's "
                + std::to_string(m_archiveSize) + " bytes can hold");
        entries[name] = { static_cast<std::uint64_t>(i), stat.size };
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos && name.substr(slash) == "/data.pkl") {
            if (pickle)
                fail("holds more than one data.pkl");
            pickle = static_cast<std::uint64_t>(i);
            prefix = name.substr(0, slash + 1);
        }
    }
    if (!pickle)
        fail("holds no data.pkl");
    const Entry& pickleEntry = entries.at(prefix + "data.pkl");
    if (pickleEntry.size > maxPickleSize)
        fail("holds a data.pkl larger than " + std::to_string(maxPickleSize) + " bytes");
    std::vector<std::byte> bytes;
    if (!readAt(m_archive, pickleEntry.index, 0, pickleEntry.size, bytes))
        fail("holds a data.pkl that cannot be read");
    CheckpointPickle pickled = readCheckpointPickle(bytes, m_fileName + " (data.pkl)");
    m_settings = std::move(pickled.settings);
    for (StoredTensor& tensor : pickled.tensors) {
        auto it = entries.find(prefix + "data/" + tensor.storageKey);
        if (it == entries.end())
            fail("lacks the storage '" + tensor.storageKey + "' of tensor '" + tensor.name + "'");
        const std::uint64_t elementSize = storageElementSize(tensor.type);
        if (std::uint64_t(tensor.storageElements) > it->second.size / elementSize
            || it->second.size != std::uint64_t(tensor.storageElements) * elementSize)
            fail("holds storage '" + tensor.storageKey + "' of " + std::to_string(it->second.size)
                + " bytes, but tensor '" + tensor.name + "' gives it " + std::to_string(tensor.storageElements)
                + " elements of " + std::to_string(elementSize) + " bytes");
        m_storages[tensor.storageKey] = it->second;
        const std::string name = tensor.name;
        m_tensors.emplace(name, std::move(tensor));
    }
    closer.armed = false;
}

std::map<std::string, Networks::TensorDescription> TorchCheckpoint::describe() const
{
    std::map<std::string, Networks::TensorDescription> descriptions;
    for (const auto& [name, tensor] : m_tensors) {
        const auto dtype = dtypeOf(tensor.type);
        descriptions[name] = { tensor.shape, dtype && Platform::Tensor::isFloating(*dtype) };
    }
    return descriptions;
}

Platform::Tensor::Tensor TorchCheckpoint::read(const std::string& name)
{
    auto it = m_tensors.find(name);
    if (it == m_tensors.end())
        fail("tensor '" + name + "' is missing");
    const StoredTensor& tensor = it->second;
    const auto dtype = dtypeOf(tensor.type);
    if (!dtype)
        fail("tensor '" + name + "' has a type this reader does not convert");
    const std::uint64_t elementSize = storageElementSize(tensor.type);
    std::vector<std::byte> bytes;
    const Entry& entry = m_storages.at(tensor.storageKey);
    if (!readAt(m_archive, entry.index, std::uint64_t(tensor.offset) * elementSize,
            std::uint64_t(tensor.elements()) * elementSize, bytes))
        fail("tensor '" + name + "' cannot be read from storage '" + tensor.storageKey + "'");
    return Platform::Tensor::Tensor::fromBytes(*dtype, tensor.shape, bytes);
}

} // namespace ParakeetASR::Nemo
