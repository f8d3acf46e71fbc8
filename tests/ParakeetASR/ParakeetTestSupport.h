// ParakeetTestSupport.h - scripted stand-ins for the recogniser's three networks, registered with the
// model runtime under the architecture ids and feature contract the native networks implement, and
// model folders laid out as the repositories hold them.
//
// The encoder answers frame t with the value t in element 0 (and the mel frame count it saw in element
// 1); the joint network looks the frame up in a script to choose its token, logit and duration. The
// prediction network writes the last token into element 0 of "decoder_output" and counts its runs in
// the state. Every call is recorded.
#pragma once

#include "ParakeetASR/ParakeetConfig.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLFeatureProvider.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Support/TemporaryFolder.h"
#include "Support/ThrownBy.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tavrin::Testing {

namespace fs = std::filesystem;
using Platform::ModelRuntime::CompiledModelManifest;
using Platform::ModelRuntime::MLFeatureProvider;
using Platform::ModelRuntime::MLMultiArray;
using Platform::ModelRuntime::MLMultiArrayDataType;
using Platform::ModelRuntime::NativeNetwork;
using Platform::ModelRuntime::NativeNetworkContext;
using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

inline constexpr const char* encoderArchitecture = "parakeet-tdt-encoder";
inline constexpr const char* decoderArchitecture = "parakeet-tdt-decoder";
inline constexpr const char* jointArchitecture = "parakeet-tdt-joint";

// Encoder frames for a mel length: three stride-2 stages, each rounding up.
inline std::int64_t encoderFrames(std::int64_t melFrames) { return (melFrames + 7) / 8; }

// The contract of the three compiled models for a configuration.
inline CompiledModelManifest encoderManifest(const ParakeetASR::ParakeetConfig& config)
{
    CompiledModelManifest manifest;
    manifest.architecture = encoderArchitecture;
    Platform::ModelRuntime::MLFeatureDescription mel { "mel", { 1, config.numMelBins, 500 },
        MLMultiArrayDataType::float16 };
    Platform::ModelRuntime::MLFeatureDescription encoded { "encoded", { 1, encoderFrames(500), config.encoderHidden },
        MLMultiArrayDataType::float16 };
    for (std::int64_t bucket : { 100, 200, 300, 400, 750, 1000, 1500, 2000, 3000 }) {
        mel.enumeratedShapes.push_back({ 1, config.numMelBins, bucket });
        encoded.enumeratedShapes.push_back({ 1, encoderFrames(bucket), config.encoderHidden });
    }
    manifest.description.inputs = { mel, { "length", { 1 }, MLMultiArrayDataType::int32 } };
    manifest.description.outputs = { encoded, { "encoded_length", { 1 }, MLMultiArrayDataType::int32 } };
    manifest.weightFiles = { "model.safetensors" };
    return manifest;
}

inline CompiledModelManifest decoderManifest(const ParakeetASR::ParakeetConfig& config)
{
    const std::vector<std::int64_t> state { config.decoderLayers, 1, config.decoderHidden };
    CompiledModelManifest manifest;
    manifest.architecture = decoderArchitecture;
    manifest.description.inputs = {
        { "token", { 1, 1 }, MLMultiArrayDataType::int32 },
        { "h", state, MLMultiArrayDataType::float16 },
        { "c", state, MLMultiArrayDataType::float16 },
    };
    manifest.description.outputs = {
        { "decoder_output", { 1, 1, config.decoderHidden }, MLMultiArrayDataType::float16 },
        { "h_out", state, MLMultiArrayDataType::float16 },
        { "c_out", state, MLMultiArrayDataType::float16 },
    };
    manifest.weightFiles = { "model.safetensors" };
    return manifest;
}

inline CompiledModelManifest jointManifest(const ParakeetASR::ParakeetConfig& config)
{
    CompiledModelManifest manifest;
    manifest.architecture = jointArchitecture;
    manifest.description.inputs = {
        { "encoder_output", { 1, 1, config.encoderHidden }, MLMultiArrayDataType::float16 },
        { "decoder_output", { 1, 1, config.decoderHidden }, MLMultiArrayDataType::float16 },
    };
    manifest.description.outputs = {
        { "token_logits", { 1, config.vocabSize + 1 }, MLMultiArrayDataType::float16 },
        { "duration_logits", { 1, config.numDurationBins }, MLMultiArrayDataType::float16 },
    };
    manifest.weightFiles = { "model.safetensors" };
    return manifest;
}

// A small configuration that keeps scripted runs quick: 300 tokens (274 and up are output), blank 300.
inline ParakeetASR::ParakeetConfig smallConfig()
{
    ParakeetASR::ParakeetConfig config;
    config.encoderHidden = 8;
    config.decoderHidden = 4;
    config.vocabSize = 300;
    config.blankTokenId = 300;
    return config;
}

// What the joint network answers at one frame.
struct Step {
    std::int64_t token;
    float logit = 10.0f;
    std::int64_t durationClass = 1;
};

// The shared script and record of the three scripted networks.
struct Script {
    ParakeetASR::ParakeetConfig config = smallConfig();
    // Frame index to answers, taken in order on repeated visits; frames not listed answer blank.
    std::map<std::int64_t, std::vector<Step>> steps;
    // Extra logits written after the chosen one (index, value), for ties.
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, float>>> extraLogits;
    // Overrides of the encoder's "encoded_length"; by default the valid frames of "length".
    std::optional<std::int32_t> encodedLength;
    // Token logits the joint network returns (fewer values than the contract when set).
    std::optional<std::int64_t> tokenLogitCount;
    bool jointThrows = false;
    bool omitDurations = false;
    // Runs inside every encoder prediction, outside the script's lock.
    std::function<void()> duringEncoder;

    std::mutex mutex;
    std::vector<std::int64_t> jointFrames; // the frame index of every joint run
    std::vector<std::pair<float, float>> jointSaw; // (last token, prediction runs) of every joint run
    std::vector<std::int64_t> decoderTokens; // the token of every prediction-network run
    std::vector<std::vector<std::int64_t>> melShapes; // encoder inputs
    std::vector<MLMultiArray> mels;
    std::vector<std::int32_t> lengths;
    std::map<std::int64_t, std::size_t> visits;
};

class ScriptedEncoder : public NativeNetwork {
public:
    explicit ScriptedEncoder(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const MLMultiArray& mel = *inputs.featureValue("mel")->multiArrayValue();
        const std::int32_t length = inputs.featureValue("length")->multiArrayValue()->int32Values()[0];
        if (m_script->duringEncoder)
            m_script->duringEncoder();
        std::lock_guard lock(m_script->mutex);
        m_script->melShapes.push_back(mel.shape());
        m_script->mels.push_back(mel);
        m_script->lengths.push_back(length);
        const std::int64_t hidden = m_script->config.encoderHidden;
        const std::int64_t frames = encoderFrames(mel.shape()[2]);
        MLMultiArray encoded({ 1, frames, hidden }, MLMultiArrayDataType::float32);
        for (std::int64_t t = 0; t < frames; ++t) {
            encoded.setFloatValue(static_cast<std::size_t>(t * hidden), static_cast<float>(t));
            encoded.setFloatValue(static_cast<std::size_t>(t * hidden + 1), static_cast<float>(mel.shape()[2]));
        }
        MLMultiArray encodedLength({ 1 }, MLMultiArrayDataType::int32);
        encodedLength.int32Values()[0]
            = m_script->encodedLength.value_or(static_cast<std::int32_t>(encoderFrames(length)));
        Outputs outputs;
        outputs.emplace("encoded", std::move(encoded));
        outputs.emplace("encoded_length", std::move(encodedLength));
        return outputs;
    }

private:
    std::shared_ptr<Script> m_script;
};

class ScriptedDecoder : public NativeNetwork {
public:
    explicit ScriptedDecoder(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const std::int32_t token = inputs.featureValue("token")->multiArrayValue()->int32Values()[0];
        MLMultiArray h = *inputs.featureValue("h")->multiArrayValue();
        MLMultiArray c = *inputs.featureValue("c")->multiArrayValue();
        {
            std::lock_guard lock(m_script->mutex);
            m_script->decoderTokens.push_back(token);
        }
        h.setFloatValue(0, h.floatValue(0) + 1.0f);
        c.setFloatValue(0, static_cast<float>(token));
        MLMultiArray output({ 1, 1, m_script->config.decoderHidden }, MLMultiArrayDataType::float16);
        output.setFloatValue(0, static_cast<float>(token));
        output.setFloatValue(1, h.floatValue(0));
        Outputs outputs;
        outputs.emplace("decoder_output", std::move(output));
        outputs.emplace("h_out", std::move(h));
        outputs.emplace("c_out", std::move(c));
        return outputs;
    }

private:
    std::shared_ptr<Script> m_script;
};

class ScriptedJoint : public NativeNetwork {
public:
    explicit ScriptedJoint(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const std::int64_t frame = std::lround(inputs.featureValue("encoder_output")->multiArrayValue()->floatValue(0));
        std::lock_guard lock(m_script->mutex);
        if (m_script->jointThrows)
            throw std::runtime_error("scripted joint failure");
        m_script->jointFrames.push_back(frame);
        const MLMultiArray& prediction = *inputs.featureValue("decoder_output")->multiArrayValue();
        m_script->jointSaw.emplace_back(prediction.floatValue(0), prediction.floatValue(1));
        const ParakeetASR::ParakeetConfig& config = m_script->config;
        Step step { config.blankTokenId, 5.0f, 0 };
        auto found = m_script->steps.find(frame);
        if (found != m_script->steps.end() && !found->second.empty()) {
            const std::size_t visit = m_script->visits[frame]++;
            step = found->second[std::min(visit, found->second.size() - 1)];
        }
        const std::int64_t count = m_script->tokenLogitCount.value_or(config.vocabSize + 1);
        MLMultiArray tokens({ 1, count }, MLMultiArrayDataType::float32);
        tokens.fill(-5.0f);
        if (step.token < count)
            tokens.setFloatValue(static_cast<std::size_t>(step.token), step.logit);
        for (const auto& [index, value] : m_script->extraLogits[frame])
            tokens.setFloatValue(static_cast<std::size_t>(index), value);
        MLMultiArray durations({ 1, config.numDurationBins }, MLMultiArrayDataType::float32);
        durations.fill(-1.0f);
        durations.setFloatValue(static_cast<std::size_t>(step.durationClass), 3.0f);
        Outputs outputs;
        outputs.emplace("token_logits", std::move(tokens));
        if (!m_script->omitDurations)
            outputs.emplace("duration_logits", std::move(durations));
        return outputs;
    }

private:
    std::shared_ptr<Script> m_script;
};

// Registers the scripted networks under the three architecture ids for as long as it lives.
class ScriptedNetworks {
public:
    explicit ScriptedNetworks(std::shared_ptr<Script> script)
        : m_script(script)
    {
        Platform::ModelRuntime::registerArchitecture(encoderArchitecture,
            [script](const NativeNetworkContext&) { return std::make_unique<ScriptedEncoder>(script); });
        Platform::ModelRuntime::registerArchitecture(decoderArchitecture,
            [script](const NativeNetworkContext&) { return std::make_unique<ScriptedDecoder>(script); });
        Platform::ModelRuntime::registerArchitecture(jointArchitecture,
            [script](const NativeNetworkContext&) { return std::make_unique<ScriptedJoint>(script); });
    }
    ~ScriptedNetworks()
    {
        Platform::ModelRuntime::unregisterArchitecture(encoderArchitecture);
        Platform::ModelRuntime::unregisterArchitecture(decoderArchitecture);
        Platform::ModelRuntime::unregisterArchitecture(jointArchitecture);
    }
    ScriptedNetworks(const ScriptedNetworks&) = delete;
    ScriptedNetworks& operator=(const ScriptedNetworks&) = delete;

private:
    std::shared_ptr<Script> m_script;
};

// The files of a model repository: relative path to content. The networks' weight files are
// placeholders (the scripted networks read none).
inline std::map<std::string, std::string> repositoryFiles(
    const ParakeetASR::ParakeetConfig& config, const std::string& vocabularyJson, bool withConfig = true)
{
    std::map<std::string, std::string> files;
    const std::pair<const char*, CompiledModelManifest> networks[] = {
        { "encoder", encoderManifest(config) },
        { "decoder", decoderManifest(config) },
        { "joint", jointManifest(config) },
    };
    for (const auto& [name, manifest] : networks) {
        files[std::string(name) + ".mlmodelc/model.json"] = manifest.toJson();
        files[std::string(name) + ".mlmodelc/model.safetensors"] = "placeholder weights";
    }
    files["vocab.json"] = vocabularyJson;
    if (withConfig)
        files["config.json"] = config.toJson();
    return files;
}

inline void writeFiles(const fs::path& folder, const std::map<std::string, std::string>& files)
{
    for (const auto& [path, content] : files) {
        fs::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary) << content;
    }
}

using Tavrin::Testing::thrownBy;

} // namespace Tavrin::Testing
