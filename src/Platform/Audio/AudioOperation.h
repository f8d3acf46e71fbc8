// AudioOperation.h - the operations on a capture stream that run on their own labelled threads, so
// that nothing which can block inside the audio system runs on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Platform::Audio {

enum class AudioOperation { start, stop, teardown, restart, discard };

// The label suffix: ".audio.start", ".audio.stop", ".audio.teardown", ".audio.restart", ".audio.discard".
std::string_view audioOperationSuffix(AudioOperation operation);

// The application's reverse-DNS identifier followed by the suffix.
std::string audioOperationLabel(std::string_view applicationIdentifier, AudioOperation operation);

// Runs `work` once on a new one-shot thread labelled for the operation (Platform/Async/LabelledThread.h:
// the full label for logs, its tail as the OS thread name); nobody waits for it. Any thread. Whatever `work` uses must
// outlive it: capture by value or through shared owners.
void runAudioOperation(std::string_view applicationIdentifier, AudioOperation operation, std::function<void()> work);

// How many operations of this process have not returned from their work yet. Tests wait for 0 before
// the objects the work reaches go away. Any thread.
std::size_t runningAudioOperations();

} // namespace Platform::Audio
