// FilePreferences.h - preferences kept in a JSON file ($XDG_CONFIG_HOME/Tavrin/preferences.json).
//
// The file is read once, in the constructor (before the main loop runs). Every change is written
// off the main thread by the store's own writer thread: the whole file goes to a temporary file in
// the same folder, is synced, and replaces the old one by rename, so a crash leaves either the old
// or the new file, never half of one. Writes that pile up are coalesced to the newest content.
// A file that is not JSON or not a JSON object is renamed aside to "<name>.broken-<UTC time>" and the
// store starts empty (every reader sees its default). A file that exists but cannot be read is left
// untouched: the store runs on defaults and writes nothing for the whole session (changes stay in
// memory). A failed write is logged and retried with the next change. All members except the writer are main-thread
// only, like every Preferences.
#pragma once

#include "Platform/Async/LabelledThread.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Preferences/PreferencesFile.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace Platform::Preferences {

class FilePreferences final : public Foundation::Preferences {
public:
    // <Foundation::Paths::applicationConfig()>/preferences.json
    static std::filesystem::path defaultFile();

    explicit FilePreferences(std::filesystem::path file = defaultFile());
    // Writes what is pending, then stops the writer.
    ~FilePreferences() override;

    FilePreferences(const FilePreferences&) = delete;
    FilePreferences& operator=(const FilePreferences&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    // Where a damaged file found by the constructor was moved, if one was.
    const std::optional<std::filesystem::path>& brokenFileKeptAside() const { return m_brokenFile; }

    // Blocks until every change made so far has been written (or its write failed). For shutdown
    // and tests; the application never calls it on the main thread while running.
    void flush();
    // Whether the newest finished write succeeded (true before any write; false all along when the
    // file could not be read).
    bool lastWriteSucceeded() const;

protected:
    std::optional<Foundation::PreferenceValue> lookup(std::string_view key) const override;
    void store(std::string_view key, Foundation::PreferenceValue value) override;
    void erase(std::string_view key) override;

private:
    void load();
    void scheduleWrite();
    void writerLoop();

    std::filesystem::path m_file;
    std::optional<std::filesystem::path> m_brokenFile;
    PreferencesFile::Values m_values;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_pending;
    std::uint64_t m_requested = 0;
    std::uint64_t m_written = 0;
    bool m_lastWriteSucceeded = true;
    bool m_keepFileUntouched = false; // main thread; set once by the constructor
    bool m_stopping = false;
    Platform::Async::LabelledThread m_writer;
};

} // namespace Platform::Preferences
