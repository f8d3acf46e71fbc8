// AudioOperation.cpp - labels of the audio operations.
#include "Platform/Audio/AudioOperation.h"

#include "Platform/Async/LabelledThread.h"

namespace Platform::Audio {

std::string_view audioOperationSuffix(AudioOperation operation)
{
    switch (operation) {
    case AudioOperation::Start:
        return ".audio.start";
    case AudioOperation::Stop:
        return ".audio.stop";
    case AudioOperation::Teardown:
        return ".audio.teardown";
    case AudioOperation::Restart:
        return ".audio.restart";
    case AudioOperation::Discard:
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

void runAudioOperation(std::string_view applicationIdentifier, AudioOperation operation,
                       std::function<void()> work)
{
    Platform::Async::startLabelledThread(audioOperationLabel(applicationIdentifier, operation), std::move(work))
        .detach();
}

} // namespace Platform::Audio
