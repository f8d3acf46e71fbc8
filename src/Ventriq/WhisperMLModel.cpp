// WhisperMLModel.cpp - default loading and unloading of a stage's model.
#include "Ventriq/WhisperMLModel.h"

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
    std::shared_ptr<Platform::ModelRuntime::MLModel> loaded = Platform::ModelRuntime::MLModel::load(url, computeUnits);
    // Prewarming only proves the model loads on this machine; the memory is given back at once.
    setModel(prewarmMode ? nullptr : std::move(loaded));
}

void WhisperMLModel::unloadModel() { setModel(nullptr); }

} // namespace Ventriq
