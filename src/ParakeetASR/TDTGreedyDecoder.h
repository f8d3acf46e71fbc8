// TDTGreedyDecoder.h - greedy token-and-duration transducer search over the encoder's frames.
//
// At each visited frame the joint network scores every token and duration class; a blank moves on one
// frame, any other token feeds the prediction network and moves on by its duration (at least one
// frame, so no frame is visited twice). One decoder per call, on the caller's thread; it only reads the
// networks (MLModel serialises their predictions) and starts from a zero state every time.
#pragma once

#include "ParakeetASR/ParakeetConfig.h"

#include <cstdint>
#include <vector>

namespace Platform::ModelRuntime {
class MLModel;
class MLMultiArray;
}

namespace ParakeetASR {

class TDTGreedyDecoder {
public:
    struct Result {
        std::vector<std::int64_t> tokens;
        // The logistic function of a tenth of the mean logit of the output tokens; 0 without tokens.
        float confidence = 0;
    };

    // Ids below this are never output nor scored (the vocabulary's control and byte pieces).
    static constexpr std::int64_t firstOutputToken = 274;

    // `decoder` is the prediction network, `joint` the joint network; both must outlive the decoder.
    TDTGreedyDecoder(
        const ParakeetConfig& config, Platform::ModelRuntime::MLModel& decoder, Platform::ModelRuntime::MLModel& joint);

    // Decodes the first `encodedLength` frames of `encoded` (frame t: the encoderHidden values from
    // t × encoderHidden on; Float16, other element types are converted). A length beyond the frames the
    // array holds is cut to them; zero or less decodes nothing. Throws the runtime's MLModelError when a
    // prediction fails, and AudioModelError::inferenceFailed when a network lacks a named output or
    // answers with fewer scores than vocabSize + 1 tokens and numDurationBins durations; the tokens found
    // so far are dropped then.
    Result decode(const Platform::ModelRuntime::MLMultiArray& encoded, std::int64_t encodedLength);

private:
    ParakeetConfig m_config;
    Platform::ModelRuntime::MLModel& m_decoder;
    Platform::ModelRuntime::MLModel& m_joint;
};

} // namespace ParakeetASR
