// AudioEncoderOutput.cpp - the audio encoder's output built from its arrays.
#include "Ventriq/Stages/AudioEncoderOutput.h"

namespace Ventriq {

AudioEncoderOutput::AudioEncoderOutput(Platform::ModelRuntime::MLMultiArray encoderOutputEmbeds)
    : OutputFeatureProvider(std::vector<std::pair<std::string, Platform::ModelRuntime::MLMultiArray>> {
        { "encoder_output_embeds", std::move(encoderOutputEmbeds) } })
{
}

} // namespace Ventriq
