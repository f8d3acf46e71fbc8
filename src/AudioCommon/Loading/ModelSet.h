// ModelSet.h - the models of one speech pipeline, sorted by role. A plain value; any thread.
#pragma once

#include "AudioCommon/Protocols/SpeechGenerationModel.h"
#include "AudioCommon/Protocols/SpeechRecognitionModel.h"
#include "AudioCommon/Protocols/StreamingVADProvider.h"

#include <memory>

namespace AudioCommon {

struct ModelSet {
    std::shared_ptr<StreamingVADProvider> vad;
    std::shared_ptr<SpeechRecognitionModel> stt;
    std::shared_ptr<SpeechGenerationModel> tts;
};

} // namespace AudioCommon
