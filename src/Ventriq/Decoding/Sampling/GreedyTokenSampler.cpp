// GreedyTokenSampler.cpp - softmax, arg-max and the cumulative top-K draw over one row of logits.
#include "Ventriq/Decoding/Sampling/GreedyTokenSampler.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/MLMultiArray.h"
#include "Ventriq/Decoding/LogitsFilters/LogitsAccess.h"
#include "Ventriq/Decoding/Sampling/LogitsReductions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventriq {

using Platform::ModelRuntime::MLMultiArray;

namespace {

    // Picks one token from a row of logits and appends it, with its log-probability, to the lists
    // the caller passes in. A step copies the row into the scratch buffer, scales it by the
    // temperature, and finds the maximum and the log of the softmax total. At temperature 0 the
    // maximum is the answer; otherwise the top candidates are gathered and one is drawn with the
    // random source. The scratch buffer is overwritten at each step, so calls on one sampler must
    // not overlap.
    struct SamplingCandidate {
        std::size_t index;
        float value;
    };

    // The k largest values in descending order; equal values keep their vocabulary order. Minus infinity
    // (probability 0) and NaN never become candidates.
    std::vector<SamplingCandidate> largestValues(const std::vector<float>& values, std::size_t k)
    {
        std::vector<SamplingCandidate> best;
        // One slot more than k, because a new value is inserted before the smallest is dropped.
        best.reserve(k + 1);
        float floor = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float value = values[i];
            // The negated test also skips NaN. Once k values are held, floor is the smallest of
            // them, so most of a large vocabulary costs one comparison, and a later value equal to
            // the floor cannot push out an earlier one.
            if (!(value > floor))
                continue;
            // The strict comparison puts a value after its equals. With k = 2 and values 1, 3, 3,
            // 2 the list becomes {1}, {3, 1}, then {3, 3} from positions 1 and 2, and the final 2
            // is below the floor.
            auto at = std::find_if(best.begin(), best.end(), [&](const auto& c) { return value > c.value; });
            best.insert(at, { i, value });
            if (best.size() > k)
                best.pop_back();
            if (best.size() == k)
                floor = best.back().value;
        }
        return best;
    }

} // namespace

GreedyTokenSampler::GreedyTokenSampler(_Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
    std::shared_ptr<SamplingRandomSource> randomSource)
    : m_temperature(temperature)
    , m_eotToken(eotToken)
    , m_decodingOptions(std::move(decodingOptions))
    , m_randomSource(std::move(randomSource))
{
}

std::pair<std::int64_t, float> GreedyTokenSampler::sampleToken(const MLMultiArray& logits)
{
    std::vector<float>& x = m_scratch;
    detail::readLastAxis(logits, x);
    TAVRIN_INVARIANT(!x.empty(), "GreedyTokenSampler: empty logits");

    const bool greedy = m_temperature == _Float16(0);
    if (!greedy)
        detail::divideLogits(x, float(m_temperature));

    // Softmax pieces: p = e^(x - max) / e^(logSumExp - max), worked out only where a probability is needed.
    const detail::LargestLogit largest = detail::largestLogit(x);
    // Taken after the division and over the whole row, so every probability below refers to the
    // full vocabulary at this temperature, not to the top candidates alone.
    const double logTotal = detail::logSumExp(x, largest.value);
    auto logProbability = [&](float value) { return float(double(value) - logTotal); };
    if (greedy)
        return { std::int64_t(largest.index), logProbability(largest.value) };

    const auto k
        = static_cast<std::size_t>(std::clamp<std::int64_t>(m_decodingOptions.topK, 1, std::int64_t(x.size())));
    const auto candidates = largestValues(x, k);
    // No candidate means that every value was minus infinity or NaN. largestLogit then reports
    // index 0, so token 0 is returned without a draw.
    if (candidates.empty())
        return { std::int64_t(largest.index), logProbability(largest.value) };
    std::vector<float> probabilities;
    probabilities.reserve(candidates.size());
    float total = 0;
    for (const auto& candidate : candidates) {
        probabilities.push_back(float(std::exp(double(candidate.value) - logTotal)));
        total += probabilities.back();
    }

    if (!m_randomSource)
        m_randomSource = std::make_shared<SamplingRandomSource>();
    // The candidates' probabilities usually sum to less than 1, so the draw is scaled by their
    // sum. With 0.5 and 0.25 the total is 0.75; a draw of 0.8 gives a threshold of 0.6, which the
    // running sum passes at the second candidate.
    const float threshold = total * m_randomSource->nextUnit();
    // The first candidate whose cumulative probability reaches the threshold; when rounding leaves
    // every sum below it, the first candidate (the order the +100 shift in the sort would give).
    std::size_t chosen = 0;
    float cumulative = 0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        cumulative += probabilities[i];
        if (!(cumulative < threshold)) {
            chosen = i;
            break;
        }
    }
    return { std::int64_t(candidates[chosen].index), std::log(probabilities[chosen]) };
}

SamplingResult GreedyTokenSampler::update(
    std::vector<std::int64_t> tokens, const MLMultiArray& logits, std::vector<float> logProbs)
{
    const auto [token, logProb] = sampleToken(logits);
    tokens.push_back(token);
    logProbs.push_back(logProb);
    return { std::move(tokens), std::move(logProbs), token == m_eotToken };
}

SamplingResult GreedyTokenSampler::finalize(std::vector<std::int64_t> tokens, std::vector<float> logProbs)
{
    // The emptiness test must come first, since back() on an empty vector is undefined. Both lists
    // grow together, so they stay the same length.
    if (tokens.empty() || tokens.back() != m_eotToken) {
        tokens.push_back(m_eotToken);
        logProbs.push_back(0);
    }
    return { std::move(tokens), std::move(logProbs), true };
}

} // namespace Ventriq
