// MLModel.h - a compiled model loaded from a <Name>.mlmodelc folder and run by a native network.
//
// load() reads files and weights: call it off the main thread. prediction() may be called from any
// thread; concurrent calls are serialised, because a network may keep scratch state.
#pragma once

#include "Platform/ModelRuntime/MLComputeUnits.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/ModelRuntime/MLModelDescription.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace Platform::ModelRuntime {

class NativeNetwork;

class MLModel {
public:
    // Loads the compiled model in `folder`: reads model.json, checks its format version and that every
    // weight file it lists exists, and builds the registered network for its architecture. Throws
    // MLModelError: Io (folder, model.json or a weight file missing), InvalidModel (bad model.json,
    // unknown format version), UnsupportedArchitecture (no network registered for the id), or the
    // kind the network's factory threw (Generic for any other failure). Messages name the folder.
    static std::unique_ptr<MLModel> load(const std::filesystem::path& folder, MLComputeUnits computeUnits);

    // Readies the compiled model in `folder` for a later load() without building it: makes the same
    // checks of the folder, model.json, architecture and weight files as load(), then maps each weight
    // file and asks the kernel to read it ahead, so the load reads from memory. Nothing stays mapped.
    // Throws MLModelError as load() does for what it checks.
    static void prewarm(const std::filesystem::path& folder);

    ~MLModel();
    MLModel(const MLModel&) = delete;
    MLModel& operator=(const MLModel&) = delete;

    // Runs one inference. The input must hold exactly the declared inputs, each a multi-array of a
    // declared shape (the default one or an enumerated one) and the declared element type; otherwise
    // throws MLModelError (FeatureType) without running the network. A failure inside the network
    // throws MLModelError (Generic, or the network's own kind). The result holds every declared output
    // in a declared shape and its declared element type.
    MLDictionaryFeatureProvider prediction(const MLFeatureProvider& input);

    const MLModelDescription& modelDescription() const { return m_description; }
    const std::string& architecture() const { return m_architecture; }
    MLComputeUnits computeUnits() const { return m_computeUnits; }
    // The folder name without ".mlmodelc", as error messages show it.
    const std::string& name() const { return m_name; }

private:
    MLModel() = default;

    void checkInputs(const MLFeatureProvider& input) const;

    std::string m_name;
    std::string m_architecture;
    MLModelDescription m_description;
    MLComputeUnits m_computeUnits = MLComputeUnits::all;
    std::mutex m_predictionMutex;
    std::unique_ptr<NativeNetwork> m_network;
};

} // namespace Platform::ModelRuntime
