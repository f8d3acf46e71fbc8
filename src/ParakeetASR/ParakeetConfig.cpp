// ParakeetConfig.cpp - config.json decoding and encoding, and the checks that keep a downloaded file
// from steering the front end or decoder outside their buffers.
#include "ParakeetASR/ParakeetConfig.h"

#include "AudioCommon/AudioModelError.h"

#include <nlohmann/json.hpp>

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

    void check(const ParakeetConfig& config)
    {
        constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
        require(config.numMelBins >= 1, "numMelBins must be positive");
        require(config.sampleRate >= 1 && config.sampleRate <= int32Max, "sampleRate must be a positive 32-bit value");
        require(config.hopLength >= 1, "hopLength must be positive");
        require(config.winLength >= 1 && config.winLength <= 512, "winLength must be from 1 to 512");
        require(config.encoderHidden >= 1, "encoderHidden must be positive");
        require(
            config.decoderHidden >= 1 && config.decoderLayers >= 1, "decoderHidden and decoderLayers must be positive");
        require(config.vocabSize >= 0 && config.vocabSize < int32Max, "vocabSize must fit in 32 bits");
        require(config.blankTokenId >= 0 && config.blankTokenId <= int32Max, "blankTokenId must fit in 32 bits");
        require(config.numDurationBins >= 1 && config.numDurationBins <= std::int64_t(config.durationBins.size()),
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
    config.preEmphasis = preEmphasis.get<float>();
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
