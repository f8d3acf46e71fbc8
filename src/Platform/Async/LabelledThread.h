// LabelledThread.h - threads that carry a label: kept in full for logs, shortened for the OS thread name.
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

// Starts a thread that names itself after `label` and runs `body`. The caller joins or detaches it.
std::thread startLabelledThread(std::string label, std::function<void()> body);

// The full label of the calling thread ("" for threads not started here).
const std::string& currentThreadLabel();

} // namespace Platform::Async
