// ParakeetConfigFuzzer.cpp - arbitrary text as a recogniser's config.json: refused with the JSON reader's
// error or AudioModelError, or read into members the front end and decoder can run, which survive a
// round trip through toJson().
#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/ParakeetConfig.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using ParakeetASR::ParakeetConfig;
    ParakeetConfig config;
    try {
        config = ParakeetConfig::fromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) {
        return 0;
    } catch (const AudioCommon::AudioModelError&) {
        return 0;
    }
    // What the front end's filterbank and window, and the decoder's buffers, are sized by.
    const bool runnable = config.numMelBins >= 1 && config.numMelBins <= 512 && config.winLength >= 1
        && config.winLength <= config.nFFT && config.nFFT <= 512 && config.hopLength >= 1 && config.hopLength <= 512
        && std::isfinite(config.preEmphasis) && config.encoderHidden >= 1 && config.encoderHidden <= 4096
        && config.decoderHidden >= 1 && config.decoderHidden <= 4096 && config.decoderLayers >= 1
        && config.decoderLayers <= 16 && config.vocabSize >= 1 && config.vocabSize <= 65536 && config.blankTokenId >= 0
        && config.blankTokenId <= config.vocabSize && config.numDurationBins >= 1
        && config.numDurationBins <= std::int64_t(config.durationBins.size()) && config.durationBins.size() <= 64;
    if (!runnable)
        __builtin_trap();
    if (ParakeetConfig::fromJson(config.toJson()) != config)
        __builtin_trap();
    return 0;
}
