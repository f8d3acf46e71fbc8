// NemoArchive.cpp - libarchive, restricted to tar with gzip or no compression (no external programs).
#include "ParakeetASR/Nemo/NemoArchive.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace ParakeetASR::Nemo {

namespace {

    using Networks::ModelFolderError;

    constexpr la_int64_t maxConfigurationSize = 4 << 20;
    constexpr la_int64_t maxTokenizerSize = 64 << 20;
    constexpr std::size_t maxTokenizers = 8;
    // Weights hardly compress, so a checkpoint is never many times its archive: this bounds what a small
    // gzip archive (or a sparse member) can make the copy write.
    constexpr std::uintmax_t maxCheckpointExpansion = 16;
    const std::string configurationMember = "model_config.yaml";
    const std::string checkpointMember = "model_weights.ckpt";

    struct ArchiveCloser {
        void operator()(archive* reader) const { archive_read_free(reader); }
    };

    // The member's name without the leading "./", or nothing when it may not be used.
    std::string memberName(const char* raw, const std::string& label)
    {
        if (!raw)
            throw ModelFolderError(label + ": holds a member without a name");
        std::string name = raw;
        if (name.starts_with('/'))
            throw ModelFolderError(label + ": holds the member '" + name + "' with an absolute name");
        std::size_t start = 0;
        while (start <= name.size()) {
            const std::size_t slash = name.find('/', start);
            const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part == "..")
                throw ModelFolderError(label + ": holds the member '" + name + "', which names a parent folder");
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        while (name.starts_with("./"))
            name.erase(0, 2);
        return name;
    }

    std::string readMember(archive* reader, la_int64_t size, la_int64_t limit, const std::string& label)
    {
        if (size < 0 || size > limit)
            throw ModelFolderError(label + ": larger than " + std::to_string(limit) + " bytes");
        std::string bytes(static_cast<std::size_t>(size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const la_ssize_t got = archive_read_data(reader, bytes.data() + done, bytes.size() - done);
            if (got < 0)
                throw ModelFolderError(label + ": cannot be read (" + archive_error_string(reader) + ")");
            if (got == 0)
                throw ModelFolderError(label + ": is truncated");
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

    // What copying the checkpoint may write: no more than the archive can expand to, nor than the disk
    // has room for.
    la_int64_t checkpointLimit(const std::filesystem::path& archivePath, const std::filesystem::path& file,
        la_int64_t size, const std::string& label)
    {
        std::error_code error;
        const std::uintmax_t archiveSize = std::filesystem::file_size(archivePath, error);
        const std::uintmax_t expansion = error ? 0 : archiveSize * maxCheckpointExpansion;
        if (size > 0 && std::uintmax_t(size) > expansion)
            throw ModelFolderError(label + ": declares " + std::to_string(size)
                + " bytes, more than a checkpoint in an archive of " + std::to_string(archiveSize) + " bytes can be");
        const std::filesystem::space_info space = std::filesystem::space(file.parent_path(), error);
        const std::uintmax_t room = error ? expansion : space.available;
        if (size > 0 && std::uintmax_t(size) > room)
            throw ModelFolderError(label + ": needs " + std::to_string(size) + " bytes, but the disk has only "
                + std::to_string(room) + " bytes free");
        return static_cast<la_int64_t>(std::min<std::uintmax_t>({ expansion, room, std::uintmax_t(INT64_MAX) }));
    }

    void copyMember(
        archive* reader, la_int64_t size, la_int64_t limit, const std::filesystem::path& file, const std::string& label)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            throw ModelFolderError(label + ": cannot be written to " + file.string());
        std::vector<char> block(1 << 20);
        la_int64_t done = 0;
        while (true) {
            const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
            if (got < 0)
                throw ModelFolderError(label + ": cannot be read (" + archive_error_string(reader) + ")");
            if (got == 0)
                break;
            if (got > limit - done || (size >= 0 && got > size - done))
                throw ModelFolderError(label + ": holds more than " + std::to_string(size >= 0 ? size : limit)
                    + " bytes, the most it may");
            out.write(block.data(), got);
            done += got;
        }
        out.flush();
        if (!out)
            throw ModelFolderError(label + ": cannot be written to " + file.string());
        if (size >= 0 && done != size)
            throw ModelFolderError(label + ": is truncated");
    }

} // namespace

NemoContents readNemoArchive(
    const std::filesystem::path& archivePath, const std::filesystem::path& checkpointFile, TokenizerMember tokenizer)
{
    const std::string label = archivePath.filename().string();
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader)
        throw ModelFolderError(label + ": cannot be read");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ModelFolderError(label + ": not a tar archive (" + archive_error_string(reader.get()) + ")");

    NemoContents contents;
    std::set<std::string> seen;
    bool haveConfiguration = false, haveCheckpoint = false;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw ModelFolderError(label + ": not a readable tar archive (" + archive_error_string(reader.get()) + ")");
        const std::string name = memberName(archive_entry_pathname(entry), label);
        const std::string memberLabel = label + " member '" + name + "'";
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            throw ModelFolderError(memberLabel + ": is a link");
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR)
            continue;
        if (type != AE_IFREG)
            throw ModelFolderError(memberLabel + ": is not a regular file");
        if (!seen.insert(name).second)
            throw ModelFolderError(memberLabel + ": is given twice");
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        if (name == configurationMember) {
            contents.configuration = readMember(reader.get(), size, maxConfigurationSize, memberLabel);
            haveConfiguration = true;
        } else if (name == checkpointMember) {
            if (size == 0)
                throw ModelFolderError(memberLabel + ": is empty");
            // A saved state dict has no holes; a sparse member would write far more than the archive holds.
            if (archive_entry_sparse_count(entry) > 0)
                throw ModelFolderError(memberLabel + ": is a sparse file");
            copyMember(reader.get(), size, checkpointLimit(archivePath, checkpointFile, size, memberLabel),
                checkpointFile, memberLabel);
            contents.checkpoint = checkpointFile;
            haveCheckpoint = true;
        } else if (name.ends_with("tokenizer.model") && name.find('/') == std::string::npos) {
            if (contents.tokenizers.size() == maxTokenizers)
                throw ModelFolderError(label + ": holds more than " + std::to_string(maxTokenizers) + " tokenizers");
            contents.tokenizers[name] = readMember(reader.get(), size, maxTokenizerSize, memberLabel);
        }
    }
    if (!haveConfiguration)
        throw ModelFolderError(label + ": holds no " + configurationMember);
    if (!haveCheckpoint)
        throw ModelFolderError(label + ": holds no " + checkpointMember);
    if (tokenizer == TokenizerMember::required && contents.tokenizers.empty())
        throw ModelFolderError(label + ": holds no tokenizer model");
    return contents;
}

} // namespace ParakeetASR::Nemo
