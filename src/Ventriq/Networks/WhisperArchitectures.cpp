// WhisperArchitectures.cpp - factories of the three Whisper networks.
#include "Ventriq/Networks/WhisperArchitectures.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Ventriq/Networks/AudioEncoderNetwork.h"
#include "Ventriq/Networks/MelSpectrogramNetwork.h"
#include "Ventriq/Networks/TextDecoderNetwork.h"

#include <memory>
#include <string>

namespace Ventriq::Networks {

void registerWhisperArchitectures()
{
    using Platform::ModelRuntime::NativeNetworkContext;
    using Platform::ModelRuntime::registerArchitecture;
    registerArchitecture(std::string(melSpectrogramArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<MelSpectrogramNetwork>(context); });
    registerArchitecture(std::string(audioEncoderArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<AudioEncoderNetwork>(context); });
    registerArchitecture(std::string(textDecoderArchitecture),
        [](const NativeNetworkContext& context) { return std::make_unique<TextDecoderNetwork>(context); });
}

} // namespace Ventriq::Networks
