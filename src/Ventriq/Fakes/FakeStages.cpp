// FakeStages.cpp - the counting mel and encoder stand-ins.
#include "Ventriq/Fakes/FakeStages.h"

#include "Platform/Async/CancellationError.h"

namespace Ventriq::Fakes {

using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

// Both stages check for cancellation first, so a cancelled call throws and leaves `calls` as it
// was, while a call that answers null is still counted. The input array is ignored and the
// answer's one element is not set here, so only its presence, shape and element type matter.
std::shared_ptr<MLMultiArray> FakeFeatureExtractor::logMelSpectrogram(
    std::shared_ptr<MLMultiArray>, std::stop_token cancellation)
{
    Platform::Async::throwIfCancelled(cancellation);
    ++calls;
    if (answersNothing)
        return nullptr;
    return std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1 }, MLMultiArrayDataType::float32);
}

std::shared_ptr<MLMultiArray> FakeAudioEncoder::encodeFeatures(
    std::shared_ptr<MLMultiArray>, std::stop_token cancellation)
{
    Platform::Async::throwIfCancelled(cancellation);
    ++calls;
    if (answersNothing)
        return nullptr;
    return std::make_shared<MLMultiArray>(std::vector<std::int64_t> { 1 }, MLMultiArrayDataType::float16);
}

} // namespace Ventriq::Fakes
