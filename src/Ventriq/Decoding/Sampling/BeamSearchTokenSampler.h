// BeamSearchTokenSampler.h - a placeholder beam-search sampler: it can be built, but not used.
//
// Nothing in the engine creates one. update() and finalize() stop the program as a programming
// error; so does construction when beam size x patience leaves no candidate.
#pragma once

#include "Ventriq/Decoding/Sampling/TokenSampling.h"

#include <cstdint>
#include <vector>

namespace Ventriq {

class BeamSearchTokenSampler : public TokenSampling {
public:
    // maxCandidates = beamSize x patience in 32-bit floats, truncated; it must be positive (else the
    // program stops with "Invalid beam size <beamSize> or patience <patience>").
    BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience);

    std::int64_t beamSize() const { return m_beamSize; }
    void setBeamSize(std::int64_t beamSize) { m_beamSize = beamSize; }
    std::int64_t eotToken() const { return m_eotToken; }
    void setEotToken(std::int64_t eotToken) { m_eotToken = eotToken; }
    float patience() const { return m_patience; }
    void setPatience(float patience) { m_patience = patience; }
    std::int64_t maxCandidates() const { return m_maxCandidates; }
    const std::vector<float>& finishedSequences() const { return m_finishedSequences; }

    // Empties the finished sequences.
    virtual void reset();

    SamplingResult update(std::vector<std::int64_t> tokens, const Platform::ModelRuntime::MLMultiArray& logits,
        std::vector<float> logProbs) override;
    SamplingResult finalize(std::vector<std::int64_t> tokens, std::vector<float> logProbs) override;

private:
    std::int64_t m_beamSize;
    std::int64_t m_eotToken;
    float m_patience;
    std::int64_t m_maxCandidates = 0;
    std::vector<float> m_finishedSequences;
};

} // namespace Ventriq
