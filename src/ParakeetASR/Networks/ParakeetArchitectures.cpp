// ParakeetArchitectures.cpp - declarations and factories of the three Parakeet networks.
#include "ParakeetASR/Networks/ParakeetArchitectures.h"

#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "ParakeetASR/Networks/EncoderNetwork.h"
#include "ParakeetASR/Networks/JointNetwork.h"
#include "ParakeetASR/Networks/ParallelLoop.h"
#include "ParakeetASR/Networks/PredictionNetwork.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/FlexibleShape.h"

namespace ParakeetASR::Networks {

using Platform::ModelRuntime::CompiledModelManifest;
using Platform::ModelRuntime::kFlexibleExtent;

// One token step is about a millisecond of weight reading; waking helpers for it costs more than it saves
// as soon as the machine is busy, so the prediction and joint networks run on the caller's thread.
constexpr int kStepThreads = 1;
using Platform::ModelRuntime::MLMultiArrayDataType;

namespace {

    CompiledModelManifest manifest(std::string_view architecture)
    {
        CompiledModelManifest result;
        result.architecture = std::string(architecture);
        result.weightFiles = { std::string(kWeightFileName) };
        return result;
    }

} // namespace

CompiledModelManifest encoderManifest(int bands, int width, std::int64_t frames)
{
    CompiledModelManifest result = manifest(kEncoderArchitecture);
    const std::int64_t encoded
        = frames == kFlexibleExtent ? kFlexibleExtent : ConvolutionSubsampling::outputLength(frames);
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
    CompiledModelManifest result = manifest(kDecoderArchitecture);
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
    CompiledModelManifest result = manifest(kJointArchitecture);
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
        std::string(kEncoderArchitecture), [](const NativeNetworkContext& context) {
            return std::make_unique<EncoderNetwork>(context, ParallelLoop::availableThreads());
        });
    Platform::ModelRuntime::registerArchitecture(std::string(kDecoderArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<PredictionNetwork>(context, kStepThreads); });
    Platform::ModelRuntime::registerArchitecture(std::string(kJointArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<JointNetwork>(context, kStepThreads); });
}

} // namespace ParakeetASR::Networks
