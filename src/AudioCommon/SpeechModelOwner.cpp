/*
 * The owner name is fixed at build time and copied into a new string per call.
 */
#include "AudioCommon/SpeechModelOwner.h"

namespace AudioCommon {

std::string speechModelOwner() { return TAVRIN_SPEECH_MODEL_OWNER; }

} // namespace AudioCommon
