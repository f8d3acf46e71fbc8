// RecordingSpeechCheck.cpp - speech heard, none heard, or no answer without a model.
#include "TavrinMac/Transcription/RecordingSpeechCheck.h"

#include "AudioCommon/Protocols/VoiceActivityDetectionModel.h"
#include "TavrinMac/Transcription/CapturedSamples.h"

namespace TavrinMac {

namespace {

    Platform::Async::Task<std::optional<bool>> checkSpeech(LoadedVADModel loadedModel, std::span<const float> samples)
    {
        const std::shared_ptr<AudioCommon::VoiceActivityDetectionModel> model = loadedModel ? loadedModel() : nullptr;
        if (!model)
            co_return std::nullopt;
        // The model's own overload uses the Silero preset: onset 0.5, offset 0.35, 0.25 s speech, 0.1 s silence.
        const bool heard = !model->detectSpeech(samples, static_cast<int>(detectionSampleRate)).empty();
        co_return heard;
    }

} // namespace

SpeechCheck recordingSpeechCheck(LoadedVADModel loadedModel)
{
    return [loadedModel = std::move(loadedModel)](
               std::span<const float> samples) { return checkSpeech(loadedModel, samples); };
}

} // namespace TavrinMac
