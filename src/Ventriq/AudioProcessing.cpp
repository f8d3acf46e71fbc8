// AudioProcessing.cpp - the default record permission.
#include "Ventriq/AudioProcessing.h"

namespace Ventriq {

Platform::Async::Task<bool> AudioProcessing::requestRecordPermission() { co_return true; }

} // namespace Ventriq
