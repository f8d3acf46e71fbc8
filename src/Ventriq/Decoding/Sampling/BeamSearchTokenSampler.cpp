// BeamSearchTokenSampler.cpp - the beam-search placeholder's construction check and its stops.
#include "Ventriq/Decoding/Sampling/BeamSearchTokenSampler.h"

#include "Platform/Foundation/Invariant.h"
#include "CorvaneCore/Describe.h"

#include <cmath>
#include <string>

using CorvaneCore::describe;

namespace Ventriq {

// Turns a beam size and a patience into a candidate limit at construction and stops the program
// when the limit is not positive. No token is ever picked here: a call to either sampling method
// ends in a fatal stop.
BeamSearchTokenSampler::BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience)
    : m_beamSize(beamSize)
    , m_eotToken(eotToken)
    , m_patience(patience)
{
    const float product = float(beamSize) * patience;
    // 2^63 is the first float outside the signed 64-bit range.
    TAVRIN_INVARIANT(std::isfinite(product) && std::fabs(product) < 0x1p63f,
        "BeamSearchTokenSampler: beam size x patience out of range");
    // The cast drops the fraction: 5 x 1.5 = 7.5 gives 7, while 1 x 0.5 gives 0 and fails the next
    // test. The range check has to come first, because converting a NaN or out-of-range float to
    // an integer is undefined.
    m_maxCandidates = static_cast<std::int64_t>(product);
    if (m_maxCandidates <= 0)
        TAVRIN_FATAL("Invalid beam size " + describe(beamSize) + " or patience " + describe(patience));
}

void BeamSearchTokenSampler::reset() { m_finishedSequences.clear(); }

SamplingResult BeamSearchTokenSampler::update(
    std::vector<std::int64_t>, const Platform::ModelRuntime::MLMultiArray&, std::vector<float>)
{
    TAVRIN_FATAL("Not implemented: update(tokens:logits:logProbs:)");
}

SamplingResult BeamSearchTokenSampler::finalize(std::vector<std::int64_t>, std::vector<float>)
{
    TAVRIN_FATAL("Not implemented: finalize(tokens:logProbs:)");
}

} // namespace Ventriq
