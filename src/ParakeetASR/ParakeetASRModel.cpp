// ParakeetASRModel.cpp - the transcription pipeline: resampling, front end, bucket, encoder, greedy
// decoding, text, and the never-failing recognition operations around it.
#include "ParakeetASR/ParakeetASRModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/AudioLog.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/TDTGreedyDecoder.h"
#include "ParakeetASR/TextLanguage.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/ModelRuntime/FlexibleShape.h"
#include "Platform/ModelRuntime/MLModel.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ParakeetASR {

using AudioCommon::AudioModelError;
using Platform::ModelRuntime::MLDictionaryFeatureProvider;
using Platform::ModelRuntime::MLFeatureValue;
using Platform::ModelRuntime::MLModel;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    using Clock = std::chrono::steady_clock;

    std::string milliseconds(Clock::duration duration)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double, std::milli>(duration).count());
        return text;
    }

    const MLMultiArray& encoderOutput(const MLDictionaryFeatureProvider& outputs, std::string_view name)
    {
        const MLFeatureValue* value = outputs.featureValue(name);
        const MLMultiArray* array = value ? value->multiArrayValue() : nullptr;
        if (!array)
            throw AudioModelError::inferenceFailed("encoder", "no output '" + std::string(name) + "'");
        return *array;
    }

    // A configuration that disagrees with the networks would size the decoder's buffers and read their
    // scores by the wrong counts; each member is compared with every shape a network declares for it
    // (an axis counted from the end; a flexible extent says nothing).
    class NetworkAgreement {
    public:
        explicit NetworkAgreement(const ParakeetConfig& config)
            : m_config(config)
        {
        }

        void check(const MLModel& network, bool isInput, std::string_view feature, std::size_t axisFromEnd,
            std::int64_t expected, const char* member) const
        {
            const auto& description = network.modelDescription();
            const auto* declared = isInput ? description.input(feature) : description.output(feature);
            if (!declared)
                return;
            auto agrees = [&](const std::vector<std::int64_t>& shape) {
                if (shape.size() <= axisFromEnd)
                    return false;
                const std::int64_t extent = shape[shape.size() - 1 - axisFromEnd];
                return extent == Platform::ModelRuntime::flexibleExtent || extent == expected;
            };
            bool agreesEverywhere = agrees(declared->shape);
            for (const auto& shape : declared->enumeratedShapes)
                agreesEverywhere = agreesEverywhere && agrees(shape);
            if (!agreesEverywhere)
                throw AudioModelError::invalidConfiguration("Parakeet",
                    std::string(member) + " disagrees with the " + std::string(feature) + " of the " + network.name()
                        + " network");
        }

        void checkAll(const MLModel& encoder, const MLModel& decoder, const MLModel& joint) const
        {
            const ParakeetConfig& c = m_config;
            check(encoder, true, "mel", 1, c.numMelBins, "numMelBins");
            check(encoder, false, "encoded", 0, c.encoderHidden, "encoderHidden");
            for (const char* state : { "h", "c" }) {
                check(decoder, true, state, 0, c.decoderHidden, "decoderHidden");
                check(decoder, true, state, 2, c.decoderLayers, "decoderLayers");
            }
            check(decoder, false, "decoder_output", 0, c.decoderHidden, "decoderHidden");
            check(joint, true, "encoder_output", 0, c.encoderHidden, "encoderHidden");
            check(joint, true, "decoder_output", 0, c.decoderHidden, "decoderHidden");
            check(joint, false, "token_logits", 0, c.vocabSize + 1, "vocabSize");
            check(joint, false, "duration_logits", 0, c.numDurationBins, "numDurationBins");
        }

    private:
        const ParakeetConfig& m_config;
    };

} // namespace

ParakeetASRModel::ParakeetASRModel()
    : m_config(ParakeetConfig::defaultConfig)
    , m_melPreprocessor(m_config)
{
}

ParakeetASRModel::ParakeetASRModel(ParakeetConfig config, std::shared_ptr<MLModel> encoder,
    std::shared_ptr<MLModel> decoder, std::shared_ptr<MLModel> joint, ParakeetVocabulary vocabulary)
    : m_config(std::move(config))
    , m_melPreprocessor(m_config)
    , m_vocabulary(std::move(vocabulary))
    , m_networks { std::move(encoder), std::move(decoder), std::move(joint) }
    , m_isLoaded(true)
{
    TAVRIN_INVARIANT(m_networks.encoder && m_networks.decoder && m_networks.joint,
        "ParakeetASRModel: a loaded model has all three networks");
    NetworkAgreement(m_config).checkAll(*m_networks.encoder, *m_networks.decoder, *m_networks.joint);
}

ParakeetASRModel::~ParakeetASRModel() = default;

std::shared_ptr<ParakeetASRModel::MLModel> ParakeetASRModel::encoder() const
{
    std::lock_guard lock(m_networksMutex);
    return m_networks.encoder;
}

std::shared_ptr<ParakeetASRModel::MLModel> ParakeetASRModel::decoder() const
{
    std::lock_guard lock(m_networksMutex);
    return m_networks.decoder;
}

std::shared_ptr<ParakeetASRModel::MLModel> ParakeetASRModel::joint() const
{
    std::lock_guard lock(m_networksMutex);
    return m_networks.joint;
}

bool ParakeetASRModel::isLoaded() const
{
    std::lock_guard lock(m_networksMutex);
    return m_isLoaded;
}

void ParakeetASRModel::unload()
{
    Networks released;
    {
        std::lock_guard lock(m_networksMutex);
        if (!m_isLoaded)
            return;
        released = std::move(m_networks);
        m_networks = {};
        m_isLoaded = false;
    }
    // A running call keeps its own references; the last one frees the network outside the lock.
}

std::int64_t ParakeetASRModel::memoryFootprint() const { return isLoaded() ? loadedFootprint : 0; }

ParakeetASRModel::Networks ParakeetASRModel::loadedNetworks() const
{
    std::lock_guard lock(m_networksMutex);
    if (!m_networks.encoder || !m_networks.decoder || !m_networks.joint)
        throw AudioModelError::inferenceFailed("transcription", "Model is not loaded");
    return m_networks;
}

std::string ParakeetASRModel::transcribe(std::span<const float> audio, int sampleRate)
{
    const Networks networks = loadedNetworks();
    const auto& log = AudioCommon::AudioLog::inference();

    std::vector<float> resampled;
    if (sampleRate != m_config.sampleRate) {
        resampled = AudioCommon::AudioFileLoader::resample(audio, sampleRate, static_cast<int>(m_config.sampleRate));
        audio = resampled;
    }
    log.debug("Parakeet: preprocessing " + std::to_string(audio.size()) + " samples");

    const Clock::time_point melStart = Clock::now();
    MelPreprocessor::Features features = m_melPreprocessor.compute(audio);
    const Clock::duration melTime = Clock::now() - melStart;

    MLMultiArray padded = padMel(std::move(features.features));
    const std::int64_t bucket = padded.shape()[2];
    log.debug("Parakeet: encoding " + std::to_string(features.validFrames) + " mel frames, padded to "
        + std::to_string(bucket));

    const Clock::time_point encoderStart = Clock::now();
    MLDictionaryFeatureProvider encoded = runEncoder(std::move(padded), features.validFrames);
    const Clock::duration encoderTime = Clock::now() - encoderStart;
    const MLMultiArray& frames = encoderOutput(encoded, "encoded");
    const float claimedLength = encoderOutput(encoded, "encoded_length").floatValue(0);
    // Non-finite or negative counts decode nothing; the decoder cuts larger ones to the frames present.
    const std::int64_t encodedLength
        = claimedLength > 0 && claimedLength < 1e9f ? static_cast<std::int64_t>(claimedLength) : 0;

    TDTGreedyDecoder decoder(m_config, *networks.decoder, *networks.joint);
    const Clock::time_point decoderStart = Clock::now();
    TDTGreedyDecoder::Result decoded = decoder.decode(frames, encodedLength);
    const Clock::duration decoderTime = Clock::now() - decoderStart;

    std::string text = m_vocabulary.decode(decoded.tokens);
    m_lastConfidence.store(decoded.confidence);
    log.info("Parakeet: mel=" + milliseconds(melTime) + "ms enc=" + milliseconds(encoderTime)
        + "ms dec=" + milliseconds(decoderTime) + "ms total=" + milliseconds(melTime + encoderTime + decoderTime)
        + "ms (" + std::to_string(decoded.tokens.size()) + " tokens, " + std::to_string(encodedLength) + " frames)");
    return text;
}

void ParakeetASRModel::warmUp()
{
    const std::vector<float> silence(static_cast<std::size_t>(m_config.sampleRate), 0.0f);
    (void)transcribe(silence, static_cast<int>(m_config.sampleRate));
}

MLMultiArray ParakeetASRModel::padMel(MLMultiArray features) const
{
    TAVRIN_INVARIANT(features.shape().size() == 3, "ParakeetASRModel::padMel: features are [1, bands, frames]");
    const std::int64_t frames = features.shape()[2];
    const std::int64_t largest = frameBuckets.back();
    if (frames > largest)
        throw AudioModelError::inferenceFailed("mel padding",
            "Audio too long: " + std::to_string(frames) + " mel frames exceeds max " + std::to_string(largest)
                + " (30s)");
    std::int64_t bucket = largest;
    for (std::int64_t candidate : frameBuckets) {
        if (frames <= candidate) {
            bucket = candidate;
            break;
        }
    }
    if (frames == bucket)
        return features;

    const std::int64_t rows = features.shape()[0] * features.shape()[1];
    MLMultiArray extended({ features.shape()[0], features.shape()[1], bucket }, features.dataType());
    const std::size_t element = Platform::ModelRuntime::elementSize(features.dataType());
    const auto* source = static_cast<const std::byte*>(features.dataPointer());
    auto* destination = static_cast<std::byte*>(extended.mutableDataPointer());
    // The new array is zero-filled: only the valid part of each row is copied.
    for (std::int64_t row = 0; row < rows; ++row)
        std::memcpy(destination + row * bucket * element, source + row * frames * element, frames * element);
    return extended;
}

MLDictionaryFeatureProvider ParakeetASRModel::runEncoder(MLMultiArray mel, std::int64_t length)
{
    const Networks networks = loadedNetworks();
    MLMultiArray lengthArray({ 1 }, MLMultiArrayDataType::int32);
    lengthArray.int32Values()[0] = static_cast<std::int32_t>(length);
    const MLDictionaryFeatureProvider inputs({
        { "mel", MLFeatureValue(std::move(mel)) },
        { "length", MLFeatureValue(std::move(lengthArray)) },
    });
    return networks.encoder->prediction(inputs);
}

std::string ParakeetASRModel::transcribeText(std::span<const float> audio, int sampleRate)
{
    try {
        return transcribe(audio, sampleRate);
    } catch (...) {
        AudioCommon::AudioLog::inference().error(
            "Parakeet transcription failed: " + AudioModelError::describe(std::current_exception()));
        return {};
    }
}

AudioCommon::TranscriptionResult ParakeetASRModel::transcribeResult(std::span<const float> audio, int sampleRate)
{
    AudioCommon::TranscriptionResult result;
    result.text = transcribeText(audio, sampleRate);
    if (result.text.empty())
        return result;
    result.language = textLanguageName(result.text);
    result.confidence = lastConfidence();
    return result;
}

std::string ParakeetASRModel::recognisedText(std::span<const float> audio, int sampleRate)
{
    return transcribeText(audio, sampleRate);
}

AudioCommon::TranscriptionResult ParakeetASRModel::recognisedResult(std::span<const float> audio, int sampleRate)
{
    return transcribeResult(audio, sampleRate);
}

} // namespace ParakeetASR
