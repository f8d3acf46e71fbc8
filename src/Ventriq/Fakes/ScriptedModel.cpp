// ScriptedModel.cpp - a native network that hands each prediction to a test's script.
#include "Ventriq/Fakes/ScriptedModel.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include <atomic>

namespace Ventriq::Fakes {

using namespace Platform::ModelRuntime;

// Lets a test answer a model's predictions through the real runtime. make() writes the manifest,
// registers a factory under a fresh architecture name and loads the folder, and the network built
// by that factory records inputs and calls the script. This state is shared by the handle, the
// factory and the network, so a script set on the handle reaches the next prediction and the state
// outlives whichever goes first. The mutex guards both the script and the records.
struct ScriptedModel::State {
    mutable std::mutex mutex;
    Script script;
    std::vector<Inputs> recorded;
};

namespace {

    class ScriptedNetwork final : public NativeNetwork {
    public:
        ScriptedNetwork(std::shared_ptr<ScriptedModel::State> state, MLModelDescription description)
            : m_state(std::move(state))
            , m_description(std::move(description))
        {
        }

        Outputs predict(const MLFeatureProvider& inputs) override
        {
            ScriptedModel::Inputs copied;
            // Walks the declared inputs, not the provider's own list; each must be there as a
            // multi-array, because the value is dereferenced.
            for (const auto& declared : m_description.inputs)
                copied.emplace(declared.name, *inputs.featureValue(declared.name)->multiArrayValue());
            ScriptedModel::Script script;
            std::size_t call = 0;
            {
                std::lock_guard lock(m_state->mutex);
                // The number is the count before this record is added, and a prediction whose
                // script throws stays recorded.
                call = m_state->recorded.size();
                m_state->recorded.push_back(copied);
                // The script is copied so that it runs after the lock is released; it may then
                // call setScript() or recordedInputs(), which lock the same mutex.
                script = m_state->script;
            }
            return script(call, copied);
        }

    private:
        std::shared_ptr<ScriptedModel::State> m_state;
        MLModelDescription m_description;
    };

    // Gives each scripted model its own architecture name, so several can be registered at once.
    std::atomic<int> scriptedModelCounter { 0 };

} // namespace

std::shared_ptr<ScriptedModel> ScriptedModel::make(
    const std::filesystem::path& folder, MLModelDescription description, Script script)
{
    std::shared_ptr<ScriptedModel> scripted(new ScriptedModel());
    scripted->m_architecture = "scripted-model-" + std::to_string(scriptedModelCounter.fetch_add(1));
    scripted->m_state = std::make_shared<State>();
    scripted->m_state->script = std::move(script);

    CompiledModelManifest manifest;
    manifest.architecture = scripted->m_architecture;
    manifest.description = description;
    manifest.write(folder);

    // Must precede the load, which finds the network by the name in the manifest. If the load
    // throws, `scripted` is destroyed and its destructor removes the registration.
    registerArchitecture(scripted->m_architecture,
        [state = scripted->m_state, description](const NativeNetworkContext&) -> std::unique_ptr<NativeNetwork> {
            return std::make_unique<ScriptedNetwork>(state, description);
        });
    scripted->m_model = MLModel::load(folder, MLComputeUnits::cpuOnly);
    return scripted;
}

ScriptedModel::~ScriptedModel() { unregisterArchitecture(m_architecture); }

void ScriptedModel::setScript(Script script)
{
    std::lock_guard lock(m_state->mutex);
    m_state->script = std::move(script);
}

std::vector<ScriptedModel::Inputs> ScriptedModel::recordedInputs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded;
}

std::size_t ScriptedModel::predictionCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->recorded.size();
}

} // namespace Ventriq::Fakes
