#include "AudioCommon/AudioSupportLog.h"

namespace AudioCommon::AudioSupportLog {

using Platform::Foundation::Logger;

const Logger& audioIO()
{
    static const Logger logger(subsystem, "AudioIO");
    return logger;
}

const Logger& modelLoader()
{
    static const Logger logger(subsystem, "ModelLoader");
    return logger;
}

} // namespace AudioCommon::AudioSupportLog
