// CompletedDownloads.cpp - reading and writing the record of complete downloads.
#include "CorvaneCore/CompletedDownloads.h"

#include "Platform/Hub/ListingSize.h"
#include "Platform/Hub/RemotePath.h"
#include "CorvaneCore/Logging.h"

#include <nlohmann/json.hpp>

#include <fnmatch.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace CorvaneCore {

namespace {

    // A record lists file names and sizes; one far larger than this is not one of ours.
    constexpr std::uintmax_t completedRecordByteLimit = 4 * 1024 * 1024;

    using CompletedPatternFiles = std::map<std::string, std::vector<Platform::Hub::HubFile>>;

    bool matchesDownloadPattern(const std::string& pattern, const std::string& path)
    {
        std::string glob = pattern;
        if (!glob.empty() && glob.back() == '/')
            glob += '*';
        return fnmatch(glob.c_str(), path.c_str(), 0) == 0;
    }

    // Entries that are not well formed are skipped; a record that is not a record at all is empty.
    CompletedPatternFiles readCompletedRecord(const fs::path& file)
    {
        CompletedPatternFiles entries;
        std::error_code error;
        // The size is asked for before the content is read, so a file over the limit is refused
        // unread. A failure here, as before the first download when no file exists, gives an empty
        // record without a log line, unlike the two refusals below.
        const auto size = fs::file_size(file, error);
        if (error)
            return entries;
        if (size > completedRecordByteLimit) {
            Logging::error("Ignoring the download record " + file.string() + ": it is too large");
            return entries;
        }
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        // The false argument turns parse exceptions off: broken text comes back as a discarded
        // value, which is not an object, so the lookup for "patterns" is skipped and the test
        // below refuses it.
        const auto json = nlohmann::json::parse(content.str(), nullptr, false);
        const auto patterns = json.is_object() ? json.find("patterns") : json.end();
        if (json.is_discarded() || patterns == json.end() || !patterns->is_object()) {
            Logging::error("Ignoring the download record " + file.string() + ": it cannot be read");
            return entries;
        }
        for (const auto& [pattern, list] : patterns->items()) {
            // An empty list is dropped because completeFiles would find nothing to check in it and
            // would report the pattern as complete.
            if (!list.is_array() || list.empty())
                continue;
            std::vector<Platform::Hub::HubFile> files;
            bool wellFormed = true;
            for (const auto& entry : list) {
                const auto path = entry.is_object() ? entry.find("path") : entry.end();
                const auto bytes = entry.is_object() ? entry.find("size") : entry.end();
                std::optional<std::int64_t> length;
                if (bytes != entry.end())
                    length = Platform::Hub::listingSize(*bytes);
                if (path == entry.end() || !path->is_string() || !length
                    || !Platform::Hub::RemotePath::isSafe(path->get_ref<const std::string&>())) {
                    // One bad entry drops the whole pattern, not just that file: a shortened list
                    // could pass completeFiles while a needed file is absent. The record's other
                    // patterns are still read.
                    wellFormed = false;
                    break;
                }
                files.push_back({ path->get<std::string>(), *length });
            }
            if (wellFormed)
                entries.emplace(pattern, std::move(files));
        }
        return entries;
    }

} // namespace

CompletedDownloads::CompletedDownloads(const fs::path& downloadBase, fs::path repositoryFolder)
    : m_repositoryFolder(std::move(repositoryFolder))
{
    // With base /d and folder /d/models/x the record is /d/.complete/models/x.json. For a folder
    // outside the base the relative path is empty or starts with "..", which would lead out of
    // .complete, so the folder's last name is used instead.
    fs::path relative = m_repositoryFolder.lexically_relative(downloadBase);
    if (relative.empty() || *relative.begin() == "..")
        relative = m_repositoryFolder.filename();
    m_recordFile = downloadBase / ".complete" / relative;
    // Appended, not set with replace_extension, so a folder named x-1.5 gives x-1.5.json and not
    // x-1.json.
    m_recordFile += ".json";
}

std::optional<std::vector<Platform::Hub::HubFile>> CompletedDownloads::completeFiles(const std::string& pattern) const
{
    CompletedPatternFiles entries = readCompletedRecord(m_recordFile);
    auto found = entries.find(pattern);
    if (found == entries.end())
        return std::nullopt;
    for (const auto& file : found->second) {
        const auto local = Platform::Hub::RemotePath::join(m_repositoryFolder, file.path);
        std::error_code error;
        if (!local || !fs::is_regular_file(*local, error))
            return std::nullopt;
        const auto length = fs::file_size(*local, error);
        if (error || length != static_cast<std::uintmax_t>(file.size))
            return std::nullopt;
    }
    return std::move(found->second);
}

void CompletedDownloads::record(
    const std::vector<std::string>& patterns, const std::vector<Platform::Hub::HubFile>& files) const
{
    // The existing entries are read first and written back with the new ones, so patterns from
    // earlier downloads survive. An unreadable record counts as empty and is replaced.
    CompletedPatternFiles entries = readCompletedRecord(m_recordFile);
    bool changed = false;
    for (const auto& pattern : patterns) {
        std::vector<Platform::Hub::HubFile> matched;
        for (const auto& file : files) {
            if (matchesDownloadPattern(pattern, file.path))
                matched.push_back(file);
        }
        // A pattern without a match keeps the entry it had, and if no pattern matched the file is
        // not rewritten.
        if (matched.empty())
            continue;
        entries[pattern] = std::move(matched);
        changed = true;
    }
    if (!changed)
        return;

    nlohmann::json record = { { "patterns", nlohmann::json::object() } };
    for (const auto& [pattern, list] : entries) {
        auto& array = record["patterns"][pattern] = nlohmann::json::array();
        for (const auto& file : list)
            array.push_back({ { "path", file.path }, { "size", file.size } });
    }
    static std::atomic<unsigned> writes { 0 };
    fs::path temporary = m_recordFile;
    // The process id separates processes and the atomic counter separates writes within one, as in
    // x.json.4711-0.tmp. The name extends the record's own path, so both lie in one folder and the
    // rename can replace the old record in a single step.
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(writes.fetch_add(1)) + ".tmp";
    std::error_code error;
    fs::create_directories(m_recordFile.parent_path(), error);
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << record.dump();
        // Flushed before the test so that a failed write of buffered data shows in the stream
        // state; the end of the block then closes the file before the rename.
        stream.flush();
        if (!stream)
            error = std::make_error_code(std::errc::io_error);
    }
    if (!error)
        fs::rename(temporary, m_recordFile, error);
    if (error) {
        // A separate code, so that the clean-up does not overwrite the error that is logged next.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        Logging::error("Cannot write the download record " + m_recordFile.string() + ": " + error.message());
    }
}

} // namespace CorvaneCore
