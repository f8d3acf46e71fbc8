// SpeechModelOwner.h - the model-hub account that holds the default speech-model repositories.
#pragma once

#include <string>

namespace AudioCommon {

// The account part of the default repository ids ("<owner>/<repository>"); set at configure time by the
// TAVRIN_SPEECH_MODEL_OWNER cache entry. Any thread.
std::string speechModelOwner();

} // namespace AudioCommon
