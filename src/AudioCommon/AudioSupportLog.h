// AudioSupportLog.h - the log channels of the speech package's audio support code (microphone helper and
// model loader), under their own subsystem identifier. Created once on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace AudioCommon::AudioSupportLog {

inline constexpr const char* subsystem = "org.tavrin.audiocommon";

const Platform::Foundation::Logger& audioIO(); // "AudioIO"
const Platform::Foundation::Logger& modelLoader(); // "ModelLoader"

} // namespace AudioCommon::AudioSupportLog
