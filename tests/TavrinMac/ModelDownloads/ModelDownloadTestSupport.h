// ModelDownloadTestSupport.h - a temporary folder, a loopback hub with listings of variant folders, and
// helpers to run the downloader's coroutines to their end.
#pragma once

#include "Support/TemporaryFolder.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/WavFile.h"
#include "Support/WhisperCheckpointRepository.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace Tavrin::Testing {

namespace fs = std::filesystem;

inline constexpr const char* repository = "org/models";

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

inline std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Every regular file and link below `folder`, relative to it, sorted.
inline std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error))
            found.push_back(it->path().lexically_relative(folder).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline std::string listingUrlPath(const std::string& variant)
{
    return Tavrin::Testing::LoopbackHub::listingPath(repository) + "/" + variant;
}

inline std::string fileUrlPath(const std::string& path)
{
    return Tavrin::Testing::LoopbackHub::filePath(repository, path);
}

using Tavrin::Testing::ServedFile;

// Serves `files` under "<variant>/" and a listing of them (a folder entry first, as the hub sends).
inline void serveVariant(
    Tavrin::Testing::LoopbackHub& hub, const std::string& variant, const std::vector<ServedFile>& files)
{
    nlohmann::json entries = nlohmann::json::array();
    entries.push_back({ { "type", "directory" }, { "path", variant }, { "size", 0 } });
    for (const auto& file : files) {
        hub.addFile(repository, variant + "/" + file.relativePath, file.content);
        entries.push_back(
            { { "type", "file" }, { "path", variant + "/" + file.relativePath }, { "size", file.content.size() } });
    }
    hub.setReply(listingUrlPath(variant), { 200, entries.dump(), {} });
}

inline std::string rootListingUrlPath() { return Tavrin::Testing::LoopbackHub::listingPath(repository); }

// The publisher-like repository and what a download of it fetches, in listing order.
inline std::vector<ServedFile> checkpointRepository() { return Tavrin::Testing::whisperCheckpointRepository(); }

inline std::vector<std::string> fetchedCheckpointFiles() { return Tavrin::Testing::fetchedWhisperCheckpointFiles(); }

// Serves `files` at the root of the repository, listed by the hub itself.
inline void serveRepository(Tavrin::Testing::LoopbackHub& hub, const std::vector<ServedFile>& files)
{
    Tavrin::Testing::serveRepository(hub, repository, files);
}

// Drives the loop and the work queue on this thread until `outcome` is done. Fails when both are idle
// and the task still waits (nothing could ever finish it).
template <class T>
void runToEnd(Platform::Async::ManualLoop& loop, Platform::Async::ManualWorkQueue& queue,
    const Tavrin::Testing::Started<T>& started)
{
    while (!started.outcome->done) {
        loop.runUntilIdle();
        if (started.outcome->done)
            return;
        if (!queue.runNext()) {
            loop.runUntilIdle();
            if (!started.outcome->done && queue.pendingCount() == 0) {
                ADD_FAILURE() << "the task waits for something that never comes";
                return;
            }
        }
    }
}

template <class E, class T> std::optional<E> errorAs(const Tavrin::Testing::Outcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const E& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

inline std::string describe(const std::exception_ptr& error)
{
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "unknown";
    }
}

} // namespace Tavrin::Testing
