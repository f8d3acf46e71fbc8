// ScriptedModel.h - a compiled model for tests whose predictions a script answers; every input is kept.
//
// make() writes a model.json for the given inputs and outputs, registers a one-off architecture for
// it and loads it through the model runtime, so the stages under test use the runtime's own checks of
// names, shapes and element types. The script may be replaced between predictions. Any thread; the
// runtime serialises predictions.
#pragma once

#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ventriq::Fakes {

class ScriptedModel {
public:
    using Outputs = Platform::ModelRuntime::NativeNetwork::Outputs;
    using Inputs = std::map<std::string, Platform::ModelRuntime::MLMultiArray, std::less<>>;
    // Answers prediction number `call` (from 0) for `inputs`; may throw to fail the prediction.
    using Script = std::function<Outputs(std::size_t call, const Inputs& inputs)>;

    // Writes `folder` (created when missing) and loads it. Throws what the runtime throws.
    static std::shared_ptr<ScriptedModel> make(
        const std::filesystem::path& folder, Platform::ModelRuntime::MLModelDescription description, Script script);
    ~ScriptedModel();
    ScriptedModel(const ScriptedModel&) = delete;
    ScriptedModel& operator=(const ScriptedModel&) = delete;

    const std::shared_ptr<Platform::ModelRuntime::MLModel>& model() const { return m_model; }
    void setScript(Script script);
    // The inputs of every prediction so far, in order.
    std::vector<Inputs> recordedInputs() const;
    std::size_t predictionCount() const;

    struct State;

private:
    ScriptedModel() = default;

    std::string m_architecture;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Platform::ModelRuntime::MLModel> m_model;
};

} // namespace Ventriq::Fakes
