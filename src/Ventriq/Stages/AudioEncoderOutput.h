// AudioEncoderOutput.h - the audio encoder's output: the window's encoder embeddings.
//
// Features: "encoder_output_embeds". Built from a prediction's provider, or from the arrays themselves (a
// dictionary provider).
#pragma once

#include "Ventriq/Stages/OutputFeatureProvider.h"

namespace Ventriq {

class AudioEncoderOutput final : public OutputFeatureProvider {
public:
    explicit AudioEncoderOutput(std::shared_ptr<const Platform::ModelRuntime::MLFeatureProvider> features)
        : OutputFeatureProvider(std::move(features))
    {
    }
    explicit AudioEncoderOutput(Platform::ModelRuntime::MLMultiArray encoderOutputEmbeds);

    const Platform::ModelRuntime::MLMultiArray& encoderOutputEmbeds() const
    {
        return requiredArray("encoder_output_embeds");
    }
    Platform::ModelRuntime::MLMultiArray encoderOutputEmbedsShapedArray() const
    {
        return requiredShapedArray("encoder_output_embeds");
    }
};

} // namespace Ventriq
