// WhisperMLModel.cpp - default loading and unloading of a stage's model.
#include "Ventriq/Stages/WhisperMLModel.h"

#include "Platform/ModelRuntime/MLModel.h"

namespace Ventriq {

std::shared_ptr<Platform::ModelRuntime::MLModel> WhisperMLModel::model() const
{
    std::lock_guard lock(m_modelMutex);
    return m_model;
}

void WhisperMLModel::setModel(std::shared_ptr<Platform::ModelRuntime::MLModel> model)
{
    std::lock_guard lock(m_modelMutex);
    m_model = std::move(model);
}

void WhisperMLModel::loadModel(
    const std::filesystem::path& url, Platform::ModelRuntime::MLComputeUnits computeUnits, bool prewarmMode)
{
    // Prewarming checks the folder and has the weights read ahead: building the network only to drop it
    // would read every weight twice at each start.
    if (prewarmMode) {
        Platform::ModelRuntime::MLModel::prewarm(url);
        setModel(nullptr);
        return;
    }
    setModel(Platform::ModelRuntime::MLModel::load(url, computeUnits));
}

void WhisperMLModel::unloadModel() { setModel(nullptr); }

} // namespace Ventriq
