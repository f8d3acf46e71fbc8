// ParakeetConfig.h - the recogniser's network hyperparameters, with a built-in default and a JSON form
// ("config.json" beside the compiled networks). A plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ParakeetASR {

struct ParakeetConfig {
    // Mel bands of the front end (and rows of the encoder input).
    std::int64_t numMelBins = 128;
    // Hertz: the front end's filterbank and the rate input is resampled to.
    std::int64_t sampleRate = 16000;
    // The front end always uses a 512-point transform; this may be smaller (down to winLength).
    std::int64_t nFFT = 512;
    // Frame step of the front end in samples.
    std::int64_t hopLength = 160;
    // Window length of the front end in samples (at most 512).
    std::int64_t winLength = 400;
    float preEmphasis = 0.97f;
    // Width of one encoder output frame.
    std::int64_t encoderHidden = 1024;
    std::int64_t encoderLayers = 24;
    std::int64_t subsamplingFactor = 8;
    // Width and layers of the prediction network's state.
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    // The joint network scores vocabSize + 1 tokens (the blank included).
    std::int64_t vocabSize = 8192;
    std::int64_t blankTokenId = 8192;
    // Duration scores examined, and the frame advance of each duration class.
    std::int64_t numDurationBins = 5;
    std::vector<std::int64_t> durationBins = { 0, 1, 2, 3, 4 };

    static const ParakeetConfig defaultConfig;

    // Decodes config.json: an object with all fifteen members under exactly these names (integers as
    // JSON integers, durationBins a list of them); other members are ignored. Throws the JSON reader's
    // error (nlohmann::json::exception) for malformed JSON or a missing or mistyped member, and
    // AudioModelError::invalidConfiguration, naming the member, for a value outside what the front end,
    // the native networks and the decoder can run: mel bins 1 to 512, rates 1,000 to 192,000 Hz, a
    // window of 1 to 512 samples within nFFT (at most 512), hops of 1 to 512, hidden sizes 1 to 4,096,
    // 1 to 128 encoder and 1 to 16 decoder layers, subsampling 8, 1 to 65,536 tokens with the blank
    // among them, a finite preEmphasis from -1 to 1, 1 to 64 duration bins of 0 to 1,024 frames.
    static ParakeetConfig fromJson(std::string_view json);
    // The fifteen members as a JSON object.
    std::string toJson() const;

    bool operator==(const ParakeetConfig&) const = default;
};

inline const ParakeetConfig ParakeetConfig::defaultConfig {};

} // namespace ParakeetASR
