// GreedyTokenSampler.h - the engine's token sampler: arg-max at temperature 0, a top-K draw above it.
//
// The temperature is kept in half precision, as the caller converts it at creation; the test against
// 0 and the division of the logits use that 16-bit value. Created for one decoding attempt of one
// window; used by one task at a time (it reuses a scratch buffer between steps).
#pragma once

#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Decoding/Sampling/SamplingRandomSource.h"
#include "Ventriq/Decoding/Sampling/TokenSampling.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ventriq {

class GreedyTokenSampler : public TokenSampling {
public:
    // `randomSource` serves the top-K draws; without one the sampler makes its own, seeded from the
    // system. Only `decodingOptions.topK` is read.
    GreedyTokenSampler(_Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
        std::shared_ptr<SamplingRandomSource> randomSource = {});

    _Float16 temperature() const { return m_temperature; }
    void setTemperature(_Float16 temperature) { m_temperature = temperature; }
    std::int64_t eotToken() const { return m_eotToken; }
    void setEotToken(std::int64_t eotToken) { m_eotToken = eotToken; }
    const DecodingOptions& decodingOptions() const { return m_decodingOptions; }
    void setDecodingOptions(DecodingOptions decodingOptions) { m_decodingOptions = std::move(decodingOptions); }

    // The next token and its natural log-probability under the softmax at this temperature (over the
    // whole vocabulary). At temperature 0 the arg-max (the first of equal maxima) and no draw. Above
    // it one draw among the topK most probable tokens, weighted by their probabilities; topK is held
    // to [1, V]. Tokens whose logit is minus infinity have probability 0 and are never chosen.
    virtual std::pair<std::int64_t, float> sampleToken(const Platform::ModelRuntime::MLMultiArray& logits);

    SamplingResult update(std::vector<std::int64_t> tokens, const Platform::ModelRuntime::MLMultiArray& logits,
        std::vector<float> logProbs) override;
    // Appends the end-of-text token with log-probability 0 unless the tokens already end with it.
    SamplingResult finalize(std::vector<std::int64_t> tokens, std::vector<float> logProbs) override;

private:
    _Float16 m_temperature;
    std::int64_t m_eotToken;
    DecodingOptions m_decodingOptions;
    std::shared_ptr<SamplingRandomSource> m_randomSource;
    std::vector<float> m_scratch;
};

} // namespace Ventriq
