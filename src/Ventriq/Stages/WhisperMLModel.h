// WhisperMLModel.h - the one way the facade loads, prewarms and unloads each stage's compiled model.
//
// Every stage that owns a model (mel, encoder, decoder, prefill) adopts it. The model is held by
// shared pointer: a prediction takes the pointer once at its start, so replacing or removing the
// model meanwhile does not affect predictions already running. Accessors may be used from any thread.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace Platform::ModelRuntime {
class MLModel;
}

namespace Ventriq {

class WhisperMLModel {
public:
    virtual ~WhisperMLModel() = default;

    // The stage's model; null until loaded.
    std::shared_ptr<Platform::ModelRuntime::MLModel> model() const;
    void setModel(std::shared_ptr<Platform::ModelRuntime::MLModel> model);

    // Loads the compiled model folder `url` with `computeUnits` (blocking on the disk). With
    // `prewarmMode` nothing is built: the folder is checked, its weights are read ahead into the page
    // cache, and `model` becomes null; otherwise the loaded model is kept. A failure (MLModelError)
    // reaches the caller and `model` keeps its earlier value.
    virtual void loadModel(
        const std::filesystem::path& url, Platform::ModelRuntime::MLComputeUnits computeUnits, bool prewarmMode);
    // Drops the model.
    virtual void unloadModel();

protected:
    WhisperMLModel() = default;
    WhisperMLModel(const WhisperMLModel&) = delete;
    WhisperMLModel& operator=(const WhisperMLModel&) = delete;

private:
    mutable std::mutex m_modelMutex;
    std::shared_ptr<Platform::ModelRuntime::MLModel> m_model;
};

} // namespace Ventriq
