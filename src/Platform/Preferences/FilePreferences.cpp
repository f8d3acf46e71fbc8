// FilePreferences.cpp - the JSON preferences file and its writer thread.
#include "Platform/Preferences/FilePreferences.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Preferences/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Preferences {

using Platform::Foundation::Logger;
namespace Paths = Platform::Foundation::Paths;
using Platform::Foundation::PreferenceValue;

namespace {

    // The stamp has one-second resolution, so two calls can return the same text; load() adds a
    // suffix for that case. The result is 16 characters, well within the buffer.
    std::string utcStamp()
    {
        std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm parts {};
        gmtime_r(&now, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
        return text;
    }

    // One write() may accept only part of the bytes, so the loop drops what was taken and offers
    // the rest: 10000 bytes with 4096 accepted leaves 5904. After false, errno still holds the
    // cause, which replaceAtomically() turns into text.
    bool writeAll(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0) {
                // A signal arrived before anything was written, so the same bytes are offered
                // again.
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Temp file + fsync + rename + fsync of the folder. Returns an error text, empty on success.
    std::string replaceAtomically(const std::filesystem::path& file, const std::string& content)
    {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error)
            return "cannot create folder: " + error.message();

        // mkostemp() overwrites the six X characters in place with a unique suffix, and creates
        // the file readable and writable by its owner only. Staying in the target's folder keeps
        // rename() within one file system.
        std::string temporary = file.string() + ".XXXXXX";
        int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return std::string("cannot create temporary file: ") + std::strerror(errno);
        std::string failure;
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on incomplete content.
        if (!writeAll(fd, content) || ::fsync(fd) != 0)
            failure = std::string("cannot write: ") + std::strerror(errno);
        // close() comes first in the condition so that the descriptor is released even after a
        // failed write; the earlier error text wins.
        if (::close(fd) != 0 && failure.empty())
            failure = std::string("cannot write: ") + std::strerror(errno);
        if (failure.empty() && ::rename(temporary.c_str(), file.c_str()) != 0)
            failure = std::string("cannot replace: ") + std::strerror(errno);
        if (!failure.empty()) {
            ::unlink(temporary.c_str());
            return failure;
        }
        // Syncing the folder makes the rename itself durable. Its result is not reported, because
        // the new file is already in place.
        if (int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

} // namespace

std::filesystem::path FilePreferences::defaultFile() { return Paths::applicationConfig() / "preferences.json"; }

// load() finishes before the thread starts, which is why it can set m_lastWriteSucceeded without
// taking the mutex.
FilePreferences::FilePreferences(std::filesystem::path file)
    : m_file(std::move(file))
{
    load();
    m_writer = Platform::Async::LabelledThread("org.tavrin.preferences.writer", [this] { writerLoop(); });
}

FilePreferences::~FilePreferences()
{
    {
        // Setting the flag under the mutex keeps the writer from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

void FilePreferences::load()
{
    std::error_code error;
    if (!std::filesystem::exists(m_file, error))
        return;
    std::ifstream input(m_file, std::ios::binary);
    std::string content;
    char chunk[16384];
    // The final read comes up short and fails, yet its bytes count: a 20000-byte file arrives as
    // 16384 and then 3616, the latter kept through gcount().
    while (input.read(chunk, sizeof chunk) || input.gcount() > 0)
        content.append(chunk, static_cast<std::size_t>(input.gcount()));
    // A complete read also sets failbit, so reaching end of file is what tells success from an
    // early stop.
    if (!input.is_open() || input.bad() || !input.eof()) {
        // Not read (permissions, an I/O error, not a file): the user's settings may well be intact,
        // so the file is left exactly as it is and never written over this session.
        m_keepFileUntouched = true;
        m_lastWriteSucceeded = false;
        Log::preferences().error(
            "Preferences file " + m_file.string() + " could not be read; using defaults and leaving it untouched");
        return;
    }
    std::optional<PreferencesFile::Values> values = PreferencesFile::decode(content);
    if (values) {
        m_values = std::move(*values);
        return;
    }

    // Keep the damaged file for the user; the next write starts a fresh one.
    std::filesystem::path aside = m_file.string() + ".broken-" + utcStamp();
    for (int suffix = 1; std::filesystem::exists(aside, error); ++suffix)
        aside = m_file.string() + ".broken-" + utcStamp() + "-" + std::to_string(suffix);
    std::filesystem::rename(m_file, aside, error);
    if (error) {
        Log::preferences().error(
            "Preferences file " + m_file.string() + " is unreadable and could not be moved aside: " + error.message());
        return;
    }
    m_brokenFile = aside;
    Log::preferences().warning(
        "Preferences file " + m_file.string() + " is damaged; kept as " + aside.string() + ", using defaults");
}

std::optional<PreferenceValue> FilePreferences::lookup(std::string_view key) const
{
    if (auto found = m_values.find(key); found != m_values.end())
        return found->second;
    return std::nullopt;
}

void FilePreferences::store(std::string_view key, PreferenceValue value)
{
    m_values.insert_or_assign(std::string(key), std::move(value));
    scheduleWrite();
}

// A write is scheduled even when the key was absent.
void FilePreferences::erase(std::string_view key)
{
    if (auto found = m_values.find(key); found != m_values.end())
        m_values.erase(found);
    scheduleWrite();
}

void FilePreferences::scheduleWrite()
{
    // m_requested stays unchanged here, so flush() has nothing to wait for and returns at once.
    if (m_keepFileUntouched)
        return;
    // Encoding on the calling thread gives the writer its own text, so m_values needs no lock.
    std::string content = PreferencesFile::encode(m_values);
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(content);
        ++m_requested;
    }
    // The writer and flush() wait on the same condition variable; waking just one waiter could
    // pick the wrong one.
    m_changed.notify_all();
}

void FilePreferences::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_written == m_requested; });
}

bool FilePreferences::lastWriteSucceeded() const
{
    std::lock_guard lock(m_mutex);
    return m_lastWriteSucceeded;
}

// The mutex is held except while the file is written, so store() and erase() never wait for the
// disk.
void FilePreferences::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_pending || m_stopping; });
        // Pending content is tested before stopping, so a change made just before destruction is
        // still written.
        if (!m_pending)
            return;
        std::string content = std::move(*m_pending);
        m_pending.reset();
        // Taken under the same lock as the content, this number covers every request the text
        // includes. If requests 4 and 5 arrive while 3 is being written, the next round writes
        // only the text of 5 and moves m_written from 3 to 5.
        std::uint64_t generation = m_requested;
        lock.unlock();
        std::string failure = replaceAtomically(m_file, content);
        if (!failure.empty())
            Log::preferences().error("Could not save preferences to " + m_file.string() + ": " + failure);
        lock.lock();
        // This advances after a failed write too, or flush() would block forever.
        m_written = generation;
        m_lastWriteSucceeded = failure.empty();
        m_changed.notify_all();
    }
}

} // namespace Platform::Preferences
