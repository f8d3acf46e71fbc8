// ParakeetConfig.cpp - config.json decoding and encoding, and the checks that keep a downloaded file
// from steering the front end or decoder outside their buffers.
#include "ParakeetASR/ParakeetConfig.h"

#include "AudioCommon/Protocols/AudioModelError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ParakeetASR {

namespace {

    using Json = nlohmann::json;

    std::int64_t integerValue(const Json& value)
    {
        if (!value.is_number_integer())
            throw Json::type_error::create(
                302, std::string("type must be an integer, but is ") + value.type_name(), &value);
        if (value.is_number_unsigned()
            && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw Json::out_of_range::create(406, "integer " + value.dump() + " does not fit in 64 bits", &value);
        return value.get<std::int64_t>();
    }

    std::int64_t integerMember(const Json& root, const char* name) { return integerValue(root.at(name)); }

    void require(bool condition, const std::string& reason)
    {
        if (!condition)
            throw AudioCommon::AudioModelError::invalidConfiguration("Parakeet", reason);
    }

    // What the front end, the native networks and the decoder can run; a downloaded file outside these
    // would otherwise size buffers (a filterbank of numMelBins × 257 floats, state of layers × hidden).
    constexpr std::int64_t maxMelBins = 512;
    constexpr std::int64_t minSampleRate = 1'000;
    constexpr std::int64_t maxSampleRate = 192'000;
    constexpr std::int64_t transformLength = 512;
    constexpr std::int64_t maxHidden = 4'096;
    constexpr std::int64_t maxEncoderLayers = 128;
    constexpr std::int64_t encoderSubsampling = 8;
    constexpr std::int64_t maxDecoderLayers = 16;
    constexpr std::int64_t maxVocabSize = 65'536;
    constexpr std::size_t maxDurationBins = 64;
    constexpr std::int64_t maxDuration = 1'024;

    bool within(std::int64_t value, std::int64_t lowest, std::int64_t highest)
    {
        return value >= lowest && value <= highest;
    }

    std::string range(std::int64_t lowest, std::int64_t highest)
    {
        return "from " + std::to_string(lowest) + " to " + std::to_string(highest);
    }

    void check(const ParakeetConfig& config)
    {
        require(within(config.numMelBins, 1, maxMelBins), "numMelBins must be " + range(1, maxMelBins));
        require(within(config.sampleRate, minSampleRate, maxSampleRate),
            "sampleRate must be " + range(minSampleRate, maxSampleRate));
        require(within(config.winLength, 1, transformLength), "winLength must be " + range(1, transformLength));
        require(within(config.nFFT, config.winLength, transformLength),
            "nFFT must be from winLength to " + std::to_string(transformLength));
        require(within(config.hopLength, 1, transformLength), "hopLength must be " + range(1, transformLength));
        require(std::isfinite(config.preEmphasis) && config.preEmphasis >= -1.0f && config.preEmphasis <= 1.0f,
            "preEmphasis must be a finite number from -1 to 1");
        require(within(config.encoderHidden, 1, maxHidden), "encoderHidden must be " + range(1, maxHidden));
        require(
            within(config.encoderLayers, 1, maxEncoderLayers), "encoderLayers must be " + range(1, maxEncoderLayers));
        require(config.subsamplingFactor == encoderSubsampling,
            "subsamplingFactor must be " + std::to_string(encoderSubsampling));
        require(within(config.decoderHidden, 1, maxHidden), "decoderHidden must be " + range(1, maxHidden));
        require(
            within(config.decoderLayers, 1, maxDecoderLayers), "decoderLayers must be " + range(1, maxDecoderLayers));
        require(within(config.vocabSize, 1, maxVocabSize), "vocabSize must be " + range(1, maxVocabSize));
        require(within(config.blankTokenId, 0, config.vocabSize), "blankTokenId must be from 0 to vocabSize");
        require(!config.durationBins.empty() && config.durationBins.size() <= maxDurationBins,
            "durationBins must hold from 1 to " + std::to_string(maxDurationBins) + " values");
        for (std::int64_t bin : config.durationBins)
            require(within(bin, 0, maxDuration), "durationBins must hold values " + range(0, maxDuration));
        require(within(config.numDurationBins, 1, std::int64_t(config.durationBins.size())),
            "numDurationBins must be from 1 to the number of durationBins");
    }

} // namespace

ParakeetConfig ParakeetConfig::fromJson(std::string_view json)
{
    const Json root = Json::parse(json);
    if (!root.is_object())
        throw Json::type_error::create(302, std::string("type must be object, but is ") + root.type_name(), &root);

    ParakeetConfig config;
    config.numMelBins = integerMember(root, "numMelBins");
    config.sampleRate = integerMember(root, "sampleRate");
    config.nFFT = integerMember(root, "nFFT");
    config.hopLength = integerMember(root, "hopLength");
    config.winLength = integerMember(root, "winLength");
    const Json& preEmphasis = root.at("preEmphasis");
    if (!preEmphasis.is_number())
        throw Json::type_error::create(
            302, std::string("type must be number, but is ") + preEmphasis.type_name(), &preEmphasis);
    // Checked as read: a value beyond float's range would become infinity.
    const double emphasis = preEmphasis.get<double>();
    require(std::isfinite(emphasis) && emphasis >= -1.0 && emphasis <= 1.0,
        "preEmphasis must be a finite number from -1 to 1");
    config.preEmphasis = static_cast<float>(emphasis);
    config.encoderHidden = integerMember(root, "encoderHidden");
    config.encoderLayers = integerMember(root, "encoderLayers");
    config.subsamplingFactor = integerMember(root, "subsamplingFactor");
    config.decoderHidden = integerMember(root, "decoderHidden");
    config.decoderLayers = integerMember(root, "decoderLayers");
    config.vocabSize = integerMember(root, "vocabSize");
    config.blankTokenId = integerMember(root, "blankTokenId");
    config.numDurationBins = integerMember(root, "numDurationBins");
    const Json& bins = root.at("durationBins");
    if (!bins.is_array())
        throw Json::type_error::create(302, std::string("type must be array, but is ") + bins.type_name(), &bins);
    // Counted before anything is copied.
    require(!bins.empty() && bins.size() <= maxDurationBins,
        "durationBins must hold from 1 to " + std::to_string(maxDurationBins) + " values");
    config.durationBins.clear();
    for (const Json& bin : bins)
        config.durationBins.push_back(integerValue(bin));
    check(config);
    return config;
}

std::string ParakeetConfig::toJson() const
{
    const Json root = {
        { "numMelBins", numMelBins },
        { "sampleRate", sampleRate },
        { "nFFT", nFFT },
        { "hopLength", hopLength },
        { "winLength", winLength },
        { "preEmphasis", preEmphasis },
        { "encoderHidden", encoderHidden },
        { "encoderLayers", encoderLayers },
        { "subsamplingFactor", subsamplingFactor },
        { "decoderHidden", decoderHidden },
        { "decoderLayers", decoderLayers },
        { "vocabSize", vocabSize },
        { "blankTokenId", blankTokenId },
        { "numDurationBins", numDurationBins },
        { "durationBins", durationBins },
    };
    return root.dump(1);
}

} // namespace ParakeetASR
