// SortformerArchitecture.cpp - declaration and factory of the streaming Sortformer network.
#include "SpeechVAD/Diarization/SortformerArchitecture.h"

#include "ParakeetASR/Networks/ConvolutionSubsampling.h"
#include "Platform/Async/ComputeWorkers.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/FlexibleShape.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "SpeechVAD/Diarization/SortformerNetwork.h"

namespace SpeechVAD {

using Platform::ModelRuntime::CompiledModelManifest;
using Platform::ModelRuntime::ExtentRange;
using Platform::ModelRuntime::flexibleExtent;
using Platform::ModelRuntime::MLMultiArrayDataType;

CompiledModelManifest sortformerManifest(
    int bands, int chunkFrames, int spkcacheFrames, int fifoFrames, int width, int speakers)
{
    constexpr auto f32 = MLMultiArrayDataType::float32;
    constexpr auto i32 = MLMultiArrayDataType::int32;
    const std::int64_t embeddings = ParakeetASR::Networks::ConvolutionSubsampling::outputLength(chunkFrames);
    CompiledModelManifest result;
    result.architecture = std::string(sortformerArchitecture);
    result.weightFiles = { std::string(sortformerWeightFileName) };
    result.description.inputs = {
        { "chunk", { 1, chunkFrames, bands }, f32 },
        { "chunk_lengths", { 1 }, i32 },
        { "spkcache", { 1, spkcacheFrames, width }, f32 },
        { "spkcache_lengths", { 1 }, i32 },
        { "fifo", { 1, fifoFrames, width }, f32 },
        { "fifo_lengths", { 1 }, i32 },
    };
    result.description.outputs = {
        { "speaker_preds_out", { 1, flexibleExtent, speakers }, f32, {},
            { ExtentRange { 1, 1, spkcacheFrames + fifoFrames + embeddings } } },
        { "chunk_pre_encoder_embs_out", { 1, embeddings, width }, f32 },
        { "chunk_pre_encoder_lengths_out", { 1 }, i32 },
    };
    return result;
}

void registerSortformerArchitecture()
{
    Platform::ModelRuntime::registerArchitecture(
        std::string(sortformerArchitecture), [](const Platform::ModelRuntime::NativeNetworkContext& context) {
            return std::make_unique<SortformerNetwork>(context, Platform::Async::computeProcessors());
        });
}

} // namespace SpeechVAD
