// ParakeetArchitectures.cpp - declarations and factories of the three Parakeet networks.
#include "ParakeetASR/Networks/ParakeetArchitectures.h"

#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "ParakeetASR/Networks/EncoderNetwork.h"
#include "ParakeetASR/Networks/JointNetwork.h"
#include "ParakeetASR/Networks/PredictionNetwork.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/FlexibleShape.h"

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::CompiledModelManifest;
using Platform::ModelRuntime::flexibleExtent;

// One token step is about a millisecond of weight reading; waking helpers for it costs more than it saves
// as soon as the machine is busy, so the prediction and joint networks run on the caller's thread.
constexpr int stepThreads = 1;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    CompiledModelManifest manifest(std::string_view architecture)
    {
        CompiledModelManifest result;
        result.architecture = std::string(architecture);
        result.weightFiles = { std::string(weightFileName) };
        return result;
    }

} // namespace

CompiledModelManifest encoderManifest(int bands, int width, std::int64_t frames)
{
    CompiledModelManifest result = manifest(encoderArchitecture);
    const std::int64_t encoded
        = frames == flexibleExtent ? flexibleExtent : ConvolutionSubsampling::outputLength(frames);
    result.description.inputs = {
        { "mel", { 1, bands, frames }, MLMultiArrayDataType::float16 },
        { "length", { 1 }, MLMultiArrayDataType::int32 },
    };
    result.description.outputs = {
        { "encoded", { 1, encoded, width }, MLMultiArrayDataType::float16 },
        { "encoded_length", { 1 }, MLMultiArrayDataType::int32 },
    };
    return result;
}

CompiledModelManifest decoderManifest(int layers, int hidden)
{
    CompiledModelManifest result = manifest(decoderArchitecture);
    result.description.inputs = {
        { "token", { 1, 1 }, MLMultiArrayDataType::int32 },
        { "h", { layers, 1, hidden }, MLMultiArrayDataType::float16 },
        { "c", { layers, 1, hidden }, MLMultiArrayDataType::float16 },
    };
    result.description.outputs = {
        { "decoder_output", { 1, 1, hidden }, MLMultiArrayDataType::float16 },
        { "h_out", { layers, 1, hidden }, MLMultiArrayDataType::float16 },
        { "c_out", { layers, 1, hidden }, MLMultiArrayDataType::float16 },
    };
    return result;
}

CompiledModelManifest jointManifest(int width, int hidden, int tokens, int durations)
{
    CompiledModelManifest result = manifest(jointArchitecture);
    result.description.inputs = {
        { "encoder_output", { 1, 1, width }, MLMultiArrayDataType::float16 },
        { "decoder_output", { 1, 1, hidden }, MLMultiArrayDataType::float16 },
    };
    result.description.outputs = {
        { "token_logits", { 1, 1, 1, tokens }, MLMultiArrayDataType::float16 },
        { "duration_logits", { 1, 1, 1, durations }, MLMultiArrayDataType::float16 },
    };
    return result;
}

void registerParakeetArchitectures()
{
    using Platform::ModelRuntime::NativeNetworkContext;
    Platform::ModelRuntime::registerArchitecture(
        std::string(encoderArchitecture), [](const NativeNetworkContext& context) {
            return std::make_unique<EncoderNetwork>(context, Platform::Async::computeProcessors());
        });
    Platform::ModelRuntime::registerArchitecture(std::string(decoderArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<PredictionNetwork>(context, stepThreads); });
    Platform::ModelRuntime::registerArchitecture(std::string(jointArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<JointNetwork>(context, stepThreads); });
}

} // namespace ParakeetASR::Networks
