// ParakeetConfig.cpp - config.json decoding and encoding, and the checks that keep a downloaded file
// from steering the front end or decoder outside their buffers.
#include "ParakeetASR/ParakeetConfig.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/Networks/RecogniserLimits.h"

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

    using Networks::maxDurationBins;

    // What the front end, the native networks and the decoder can run: the bounds a checkpoint is held to
    // before it is converted, so a converted folder loads.
    void check(const ParakeetConfig& config)
    {
        const Networks::RecogniserSettings settings { config.numMelBins, config.sampleRate, config.nFFT,
            config.hopLength, config.winLength, config.preEmphasis, config.encoderHidden, config.encoderLayers,
            config.subsamplingFactor, config.decoderHidden, config.decoderLayers, config.vocabSize, config.blankTokenId,
            config.numDurationBins, config.durationBins };
        if (const auto breach = Networks::recogniserLimitBreach(settings))
            require(false, breach->reason);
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
