// LabelledThread.h - threads that carry a label: kept in full for logs, shortened for the OS thread name.
//
// The only places threads are started: LabelledThread for a thread its owner joins, runOnOneShotThread() for
// work that must never make its caller wait (nobody joins it), WorkerPool, ThreadLoop and FdWatchingThread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace Platform::Async {

// The OS thread name for `label` (Linux allows 15 bytes): the label itself when it fits, else its last 15
// bytes, so that reverse-DNS labels keep their distinctive end ("….audio.start"); never splits a UTF-8
// character.
std::string osThreadName(std::string_view label);

// Starts a thread that names itself after `label` and runs `body`. The caller joins it.
std::thread startLabelledThread(std::string label, std::function<void()> body);

// Runs `body` once on a new labelled thread that nobody waits for: for work that may block for long inside
// a system library while its caller must go on. Whatever `body` uses must outlive it: capture by value or
// through shared owners. Any thread.
void runOnOneShotThread(std::string label, std::function<void()> body);

// The full label of the calling thread ("" for threads not started here).
const std::string& currentThreadLabel();

// A labelled thread owned by one object, which joins it on destruction (or earlier with join()).
class LabelledThread {
public:
    LabelledThread() = default;
    // Starts `body` on a new thread named after `label`.
    LabelledThread(std::string label, std::function<void()> body);
    // Joins.
    ~LabelledThread();
    LabelledThread(LabelledThread&& other) noexcept = default;
    // Joins the thread held so far first.
    LabelledThread& operator=(LabelledThread&& other) noexcept;
    LabelledThread(const LabelledThread&) = delete;
    LabelledThread& operator=(const LabelledThread&) = delete;

    // True from start until join().
    bool joinable() const { return m_thread.joinable(); }
    // Waits for the body to return; nothing when not joinable. Never from the thread itself.
    void join();
    const std::string& label() const { return m_label; }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    std::string m_label;
    std::thread m_thread;
};

} // namespace Platform::Async
