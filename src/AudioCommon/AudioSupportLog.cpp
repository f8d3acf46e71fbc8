#include "AudioCommon/AudioSupportLog.h"

namespace AudioCommon::AudioSupportLog {

using Platform::Foundation::Logger;

const Logger& audioIO()
{
    static const Logger logger(kSubsystem, "AudioIO");
    return logger;
}

const Logger& modelLoader()
{
    static const Logger logger(kSubsystem, "ModelLoader");
    return logger;
}

} // namespace AudioCommon::AudioSupportLog
