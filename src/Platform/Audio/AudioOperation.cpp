// AudioOperation.cpp - labels of the audio operations.
#include "Platform/Audio/AudioOperation.h"

#include "Platform/Async/LabelledThread.h"

#include <atomic>

namespace Platform::Audio {

namespace {

    // Builds thread labels for audio operations and runs their work on one-shot threads. This
    // process-wide count goes up on the caller's thread before the launch and down on the new
    // thread once the work has returned. Polling it is the way to learn that launched work has
    // finished.
    std::atomic<std::size_t> s_running { 0 };

} // namespace

std::string_view audioOperationSuffix(AudioOperation operation)
{
    switch (operation) {
    case AudioOperation::start:
        return ".audio.start";
    case AudioOperation::stop:
        return ".audio.stop";
    case AudioOperation::teardown:
        return ".audio.teardown";
    case AudioOperation::restart:
        return ".audio.restart";
    case AudioOperation::discard:
        return ".audio.discard";
    }
    return {};
}

std::string audioOperationLabel(std::string_view applicationIdentifier, AudioOperation operation)
{
    std::string label(applicationIdentifier);
    label += audioOperationSuffix(operation);
    return label;
}

void runAudioOperation(std::string_view applicationIdentifier, AudioOperation operation, std::function<void()> work)
{
    // Counted before the thread exists, so the caller cannot read 0 while its work is still
    // waiting to begin.
    s_running.fetch_add(1, std::memory_order_acq_rel);
    auto body = [work = std::move(work)] {
        work();
        s_running.fetch_sub(1, std::memory_order_acq_rel);
    };
    Platform::Async::runOnOneShotThread(audioOperationLabel(applicationIdentifier, operation), std::move(body));
}

std::size_t runningAudioOperations() { return s_running.load(std::memory_order_acquire); }

} // namespace Platform::Audio
