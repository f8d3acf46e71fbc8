// FakeStages.h - stand-ins for the mel and encoder stages: they count their calls and answer a
// one-element array, or null when told to.
#pragma once

#include "Ventriq/Stages/AudioEncoding.h"
#include "Ventriq/Stages/FeatureExtracting.h"

#include <atomic>

namespace Ventriq::Fakes {

class FakeFeatureExtractor final : public FeatureExtracting {
public:
    std::optional<std::int64_t> melCount() const override { return 80; }
    std::optional<std::int64_t> windowSamples() const override { return reportedWindowSamples; }
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> logMelSpectrogram(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> audio, std::stop_token cancellation = {}) override;

    std::optional<std::int64_t> reportedWindowSamples = 480000;
    bool answersNothing = false;
    std::atomic<int> calls { 0 };
};

class FakeAudioEncoder final : public AudioEncoding {
public:
    std::optional<std::int64_t> embedSize() const override { return 2; }
    std::shared_ptr<Platform::ModelRuntime::MLMultiArray> encodeFeatures(
        std::shared_ptr<Platform::ModelRuntime::MLMultiArray> features, std::stop_token cancellation = {}) override;

    bool answersNothing = false;
    std::atomic<int> calls { 0 };
};

} // namespace Ventriq::Fakes
