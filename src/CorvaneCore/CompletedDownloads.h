// CompletedDownloads.h - which glob patterns of a repository were downloaded in full, and the files (with
// their sizes) each one gave, so that a folder left half-filled by an interrupted download is never taken
// for a cached one, and a complete one is found without asking the hub.
//
// Kept in <download base>/.complete/<repository location under the base>.json, outside the repository
// folder so that no repository file can collide with it. The file is outside input: it is read with a size
// limit, its JSON checked entry by entry and every path checked as a remote path; a missing or unreadable
// record counts as empty. Blocks on the disk; any thread. Concurrent writers of one record do not corrupt
// it (each writes a file of its own and renames it into place); the last one wins.
#pragma once

#include "Platform/Hub/HubFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CorvaneCore {

class CompletedDownloads {
public:
    // `downloadBase` is the hub client's download base, `repositoryFolder` its local folder of the repository.
    CompletedDownloads(const std::filesystem::path& downloadBase, std::filesystem::path repositoryFolder);

    const std::filesystem::path& recordFile() const { return m_recordFile; }

    // The files recorded for exactly `pattern`, when every one lies in the repository folder with its
    // recorded size; nothing when the pattern was never downloaded in full or a file is missing or short.
    std::optional<std::vector<Platform::Hub::HubFile>> completeFiles(const std::string& pattern) const;
    bool isComplete(const std::string& pattern) const { return completeFiles(pattern).has_value(); }

    // Records, for each pattern that matched at least one of `files`, the files it matched (fnmatch without
    // FNM_PATHNAME, as the hub client matches). A record that cannot be written is logged and left as it was:
    // the download stands, only the next lookup asks the hub again.
    void record(const std::vector<std::string>& patterns, const std::vector<Platform::Hub::HubFile>& files) const;

private:
    std::filesystem::path m_recordFile;
    std::filesystem::path m_repositoryFolder;
};

} // namespace CorvaneCore
