// AudioProcessing.cpp - the default record permission and the window fit.
#include "Ventriq/Audio/AudioProcessing.h"

#include "Platform/ModelRuntime/MLMultiArray.h"
#include "CorvaneCore/Logging.h"

#include <algorithm>

using CorvaneCore::Logging;

namespace Ventriq {

// Supplies the defaults an audio stage inherits: permission granted without asking, and a window
// fit that a stage can override.
Platform::Async::Task<bool> AudioProcessing::requestRecordPermission() { co_return true; }

AudioProcessing::OutputType AudioProcessing::fitToWindow(
    std::span<const float> samples, std::int64_t startAt, std::int64_t length)
{
    using Platform::ModelRuntime::MLMultiArray;
    const auto count = static_cast<std::int64_t>(samples.size());
    // Empty input is refused for every start, as even 0 is not below a count of 0.
    if (startAt < 0 || startAt >= count) {
        Logging::error("startIndex is outside the buffer size");
        return nullptr;
    }
    auto window = std::make_shared<MLMultiArray>(
        std::vector<std::int64_t> { length }, Platform::ModelRuntime::MLMultiArrayDataType::float32);
    // With 500,000 samples, a start of 480,000 and a length of 480,000, the end is 500,000: 20,000
    // samples are copied and the array stays 480,000 long.
    const std::int64_t end = std::min(startAt + length, count);
    std::copy(samples.begin() + startAt, samples.begin() + end, window->float32Values().begin());
    return window;
}

AudioProcessing::OutputType AudioProcessing::fitToWindowOutput(
    std::span<const float> samples, std::int64_t startAt, std::int64_t length)
{
    return fitToWindow(samples, startAt, length);
}

} // namespace Ventriq
