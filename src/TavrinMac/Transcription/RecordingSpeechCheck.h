// RecordingSpeechCheck.h - the session's whole-recording speech check for batch dictations on stop.
#pragma once

#include "TavrinMac/Transcription/BatchOnStop.h"

#include <functional>
#include <memory>

namespace AudioCommon {
class VoiceActivityDetectionModel;
}

namespace TavrinMac {

// The voice-activity model loaded at the moment of asking (the engine manager's vad()), or null.
using LoadedVADModel = std::function<std::shared_ptr<AudioCommon::VoiceActivityDetectionModel>()>;

// A SpeechCheck that asks `loadedModel` at each check: with no model it gives no answer; otherwise it
// runs the model over the whole recording at 16,000 Hz with the Silero preset and answers whether it
// found at least one speech segment. The inference runs on the main thread, where the model lives.
SpeechCheck recordingSpeechCheck(LoadedVADModel loadedModel);

} // namespace TavrinMac
