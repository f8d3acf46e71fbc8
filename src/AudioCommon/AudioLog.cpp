#include "AudioCommon/AudioLog.h"

namespace AudioCommon::AudioLog {

using Platform::Foundation::Logger;

const Logger& modelLoading()
{
    static const Logger logger(kSubsystem, "ModelLoading");
    return logger;
}

const Logger& inference()
{
    static const Logger logger(kSubsystem, "Inference");
    return logger;
}

const Logger& download()
{
    static const Logger logger(kSubsystem, "Download");
    return logger;
}

const Logger& pipeline()
{
    static const Logger logger(kSubsystem, "Pipeline");
    return logger;
}

} // namespace AudioCommon::AudioLog
