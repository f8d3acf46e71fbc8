#include "AudioCommon/AudioLog.h"

namespace AudioCommon::AudioLog {

using Platform::Foundation::Logger;

const Logger& modelLoading()
{
    static const Logger logger(subsystem, "ModelLoading");
    return logger;
}

const Logger& inference()
{
    static const Logger logger(subsystem, "Inference");
    return logger;
}

const Logger& download()
{
    static const Logger logger(subsystem, "Download");
    return logger;
}

const Logger& pipeline()
{
    static const Logger logger(subsystem, "Pipeline");
    return logger;
}

} // namespace AudioCommon::AudioLog
