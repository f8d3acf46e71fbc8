// AudioLog.h - the speech modules' four shared log channels. Created once on first use; any thread.
#pragma once

#include "Platform/Foundation/Logger.h"

namespace AudioCommon::AudioLog {

// The logging subsystem identifier shared by the four channels.
inline constexpr const char* subsystem = "org.tavrin.audiocommon";

const Platform::Foundation::Logger& modelLoading(); // "ModelLoading"
const Platform::Foundation::Logger& inference(); // "Inference"
const Platform::Foundation::Logger& download(); // "Download"
const Platform::Foundation::Logger& pipeline(); // "Pipeline"

} // namespace AudioCommon::AudioLog
