// make-wespeaker-mlmodelc - makes wespeaker.mlmodelc, the compiled model folder of the speaker-embedding
// network, from its model.safetensors.
//
//   make-wespeaker-mlmodelc <model.safetensors> <destination folder>
//
// writes <destination folder>/wespeaker.mlmodelc/{model.json, model.safetensors}; the destination folder
// is then a model folder of the coreml engine.
#include "CompiledModelTool.h"

#include "SpeechVAD/Speaker/WeSpeakerCompiledModel.h"

int main(int argc, char** argv)
{
    return Tools::runCompiledModelTool(argc, argv, "make-wespeaker-mlmodelc",
        SpeechVAD::WeSpeakerCompiledModel::folderName, &SpeechVAD::WeSpeakerCompiledModel::make);
}
