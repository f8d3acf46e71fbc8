// make-silero-mlmodelc - makes silero_vad.mlmodelc, the compiled model folder of the Silero
// voice-activity network, from its model.safetensors.
//
//   make-silero-mlmodelc <model.safetensors> <destination folder>
//
// writes <destination folder>/silero_vad.mlmodelc/{model.json, model.safetensors}; the destination
// folder is then a model folder of the coreml variant.
#include "CompiledModelTool.h"

#include "SpeechVAD/VAD/SileroCompiledModel.h"

int main(int argc, char** argv)
{
    return Tools::runCompiledModelTool(argc, argv, "make-silero-mlmodelc", SpeechVAD::SileroCompiledModel::folderName,
        &SpeechVAD::SileroCompiledModel::make);
}
