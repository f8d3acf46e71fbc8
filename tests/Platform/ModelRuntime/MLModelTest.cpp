#include "Platform/ModelRuntime/MLModel.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

using namespace Platform::ModelRuntime;

namespace {

using TemporaryFolder = Tavrin::Testing::TemporaryFolder;

// What the scripted network saw and how it answers: the voice-activity model's contract, with a
// probability taken from a script and states that count the calls.
struct Script {
    std::vector<float> probabilities;
    std::size_t calls = 0;
    NativeNetworkContext context;
    bool dropOutput = false;
    bool throwInPredict = false;
    bool sawPaddedInput = false;
};

class ScriptedNetwork : public NativeNetwork {
public:
    explicit ScriptedNetwork(Script& script)
        : m_script(script)
    {
    }

    Outputs predict(const MLFeatureProvider& inputs) override
    {
        if (m_script.throwInPredict)
            throw std::runtime_error("scripted failure");
        const MLMultiArray& h = *inputs.featureValue("h")->multiArrayValue();
        for (const std::string& name : inputs.featureNames())
            m_script.sawPaddedInput |= !inputs.featureValue(name)->multiArrayValue()->isContiguous();
        MLMultiArray probability({ 1 }, MLMultiArrayDataType::float32);
        probability.setFloatValue(0, m_script.probabilities.at(m_script.calls++));
        MLMultiArray hOut({ 1, 1, 128 }, MLMultiArrayDataType::float32);
        hOut.fill(h.floatValue(0) + 1.0f);
        Outputs outputs;
        outputs.emplace("probability", probability);
        outputs.emplace("h_out", hOut);
        if (!m_script.dropOutput)
            outputs.emplace("c_out", MLMultiArray({ 1, 1, 128 }, MLMultiArrayDataType::float16));
        return outputs;
    }

private:
    Script& m_script;
};

CompiledModelManifest voiceActivityManifest(std::string architecture)
{
    CompiledModelManifest manifest;
    manifest.architecture = std::move(architecture);
    manifest.description.inputs = {
        { "audio", { 1, 1, 576 }, MLMultiArrayDataType::float16 },
        { "h", { 1, 1, 128 }, MLMultiArrayDataType::float16 },
        { "c", { 1, 1, 128 }, MLMultiArrayDataType::float16 },
    };
    manifest.description.outputs = {
        { "probability", { 1 }, MLMultiArrayDataType::float16 },
        { "h_out", { 1, 1, 128 }, MLMultiArrayDataType::float16 },
        { "c_out", { 1, 1, 128 }, MLMultiArrayDataType::float16 },
    };
    manifest.weightFiles = { "model.safetensors" };
    return manifest;
}

MLDictionaryFeatureProvider::Dictionary voiceActivityInputs()
{
    return {
        { "audio", MLFeatureValue(MLMultiArray({ 1, 1, 576 }, MLMultiArrayDataType::float16)) },
        { "h", MLFeatureValue(MLMultiArray({ 1, 1, 128 }, MLMultiArrayDataType::float16)) },
        { "c", MLFeatureValue(MLMultiArray({ 1, 1, 128 }, MLMultiArrayDataType::float16)) },
    };
}

class MLModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_architecture = std::string("scripted-vad-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        registerArchitecture(m_architecture, [this](const NativeNetworkContext& context) {
            m_script.context = context;
            return std::make_unique<ScriptedNetwork>(m_script);
        });
        m_folder = m_temporary.path() / "silero_vad.mlmodelc";
        voiceActivityManifest(m_architecture).write(m_folder);
        std::ofstream(m_folder / "model.safetensors") << "weights";
    }
    void TearDown() override { unregisterArchitecture(m_architecture); }

    std::unique_ptr<MLModel> load() { return MLModel::load(m_folder, MLComputeUnits::cpuAndNeuralEngine); }

    MLModelError::Kind loadFailure(std::string& message)
    {
        try {
            load();
        } catch (const MLModelError& error) {
            message = error.what();
            return error.kind();
        }
        ADD_FAILURE() << "the model loaded";
        return MLModelError::Kind::generic;
    }

    TemporaryFolder m_temporary;
    std::filesystem::path m_folder;
    std::string m_architecture;
    Script m_script;
};

} // namespace

TEST_F(MLModelTest, loadGivesTheNetworkItsFolderWeightsAndDeclaration)
{
    auto model = load();
    EXPECT_EQ(model->name(), "silero_vad");
    EXPECT_EQ(model->architecture(), m_architecture);
    EXPECT_EQ(model->computeUnits(), MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(m_script.context.folder, m_folder);
    EXPECT_EQ(m_script.context.weightFiles, (std::vector<std::filesystem::path> { m_folder / "model.safetensors" }));
    EXPECT_EQ(m_script.context.description.inputs.size(), 3u);
    EXPECT_EQ(m_script.context.computeUnits, MLComputeUnits::cpuAndNeuralEngine);
}

TEST_F(MLModelTest, predictionReturnsEveryDeclaredOutputInItsDeclaredElementType)
{
    m_script.probabilities = { 0.1f, 0.9f };
    auto model = load();
    auto inputs = voiceActivityInputs();
    auto first = model->prediction(MLDictionaryFeatureProvider(inputs));
    const MLMultiArray* probability = first.featureValue("probability")->multiArrayValue();
    ASSERT_NE(probability, nullptr);
    EXPECT_EQ(probability->dataType(), MLMultiArrayDataType::float16);
    EXPECT_EQ(probability->floatValue(0), 0.0999755859375f);

    // The state output is fed back as the next input, as a recurrent caller does.
    inputs["h"] = *first.featureValue("h_out");
    auto second = model->prediction(MLDictionaryFeatureProvider(inputs));
    EXPECT_EQ(second.featureValue("h_out")->multiArrayValue()->floatValue(127), 2.0f);
    EXPECT_EQ(second.featureValue("probability")->multiArrayValue()->floatValue(0), static_cast<float>(_Float16(0.9f)));
    EXPECT_EQ(second.featureNames(), (std::vector<std::string> { "c_out", "h_out", "probability" }));
}

TEST_F(MLModelTest, aPaddedInputReachesTheNetworkAsAContiguousCopyWithTheSameValues)
{
    m_script.probabilities = { 0.5f };
    auto model = load();
    auto inputs = voiceActivityInputs();
    MLMultiArray paddedState({ 1, 1, 128 }, MLMultiArrayDataType::float16, { 256, 256, 2 });
    paddedState.setFloatValue(0, 3.0f);
    inputs["h"] = MLFeatureValue(paddedState);
    auto result = model->prediction(MLDictionaryFeatureProvider(inputs));
    EXPECT_FALSE(m_script.sawPaddedInput);
    EXPECT_EQ(result.featureValue("h_out")->multiArrayValue()->floatValue(127), 4.0f);
}

TEST_F(MLModelTest, predictionRefusesInputsThatDoNotMatchTheDeclarationWithoutRunningTheNetwork)
{
    auto model = load();
    struct Case {
        const char* what;
        std::function<void(MLDictionaryFeatureProvider::Dictionary&)> change;
        const char* message;
    };
    const Case cases[] = {
        { "missing", [](auto& d) { d.erase("c"); }, "Input 'c' of model 'silero_vad' is missing" },
        { "extra", [](auto& d) { d["H"] = d["h"]; }, "Model 'silero_vad' has no input 'H'" },
        { "type",
            [](auto& d) {
                d["audio"] = MLFeatureValue(MLMultiArray({ 1, 1, 576 }, MLMultiArrayDataType::float32));
            },
            "Input 'audio' of model 'silero_vad' has element type float32; expected float16" },
        { "shape",
            [](auto& d) {
                d["audio"] = MLFeatureValue(MLMultiArray({ 1, 1, 512 }, MLMultiArrayDataType::float16));
            },
            "Input 'audio' of model 'silero_vad' has shape [1, 1, 512]; expected [1, 1, 576]" },
    };
    for (const Case& testCase : cases) {
        auto inputs = voiceActivityInputs();
        testCase.change(inputs);
        try {
            model->prediction(MLDictionaryFeatureProvider(inputs));
            ADD_FAILURE() << testCase.what << ": predicted";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), MLModelError::Kind::featureType) << testCase.what;
            EXPECT_EQ(std::string(error.what()), testCase.message);
        }
    }
    EXPECT_EQ(m_script.calls, 0u);
}

TEST_F(MLModelTest, failuresInsideTheNetworkBecomeModelErrors)
{
    auto model = load();
    m_script.probabilities = { 0.5f, 0.5f };
    m_script.throwInPredict = true;
    try {
        model->prediction(MLDictionaryFeatureProvider(voiceActivityInputs()));
        ADD_FAILURE() << "predicted";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::generic);
        EXPECT_EQ(std::string(error.what()), "Prediction of model 'silero_vad' failed: scripted failure");
    }
    m_script.throwInPredict = false;
    m_script.dropOutput = true;
    try {
        model->prediction(MLDictionaryFeatureProvider(voiceActivityInputs()));
        ADD_FAILURE() << "predicted";
    } catch (const MLModelError& error) {
        EXPECT_EQ(std::string(error.what()), "Prediction of model 'silero_vad' failed: no output 'c_out'");
    }
}

TEST_F(MLModelTest, loadFailsWithAClearErrorForEveryBrokenFolder)
{
    std::string message;

    std::filesystem::remove(m_folder / "model.safetensors");
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::io);
    EXPECT_EQ(message, "Cannot load model at '" + m_folder.string() + "': missing weight file 'model.safetensors'");

    std::ofstream(m_folder / "model.json") << R"({"formatVersion": 7})";
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::invalidModel);
    EXPECT_NE(message.find("model.json: unsupported format version 7"), std::string::npos) << message;

    voiceActivityManifest("no-such-architecture").write(m_folder);
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::unsupportedArchitecture);
    EXPECT_NE(message.find("unknown architecture 'no-such-architecture'"), std::string::npos) << message;

    std::filesystem::remove(m_folder / "model.json");
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::io);
    EXPECT_NE(message.find("No model.json in"), std::string::npos) << message;

    std::filesystem::remove_all(m_folder);
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::io);
    EXPECT_EQ(message, "Cannot load model at '" + m_folder.string() + "': no such folder");
}

// Prewarming builds no network but refuses every broken folder as the load does, with the same error.
TEST_F(MLModelTest, prewarmingChecksWhatTheLoadChecksWithoutBuildingTheNetwork)
{
    int builds = 0;
    registerArchitecture(m_architecture, [&builds](const NativeNetworkContext&) -> std::unique_ptr<NativeNetwork> {
        ++builds;
        throw std::runtime_error("unreadable weights");
    });
    EXPECT_NO_THROW(MLModel::prewarm(m_folder));
    EXPECT_EQ(builds, 0);

    const auto sameFailure = [this] {
        std::string loadMessage;
        const auto loadKind = loadFailure(loadMessage);
        try {
            MLModel::prewarm(m_folder);
            ADD_FAILURE() << "prewarming succeeded";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), loadKind);
            EXPECT_EQ(std::string(error.what()), loadMessage);
        }
    };
    std::filesystem::remove(m_folder / "model.safetensors");
    sameFailure();
    std::ofstream(m_folder / "model.safetensors") << "weights";
    voiceActivityManifest("no-such-architecture").write(m_folder);
    sameFailure();
    std::filesystem::remove(m_folder / "model.json");
    sameFailure();
    std::filesystem::remove_all(m_folder);
    sameFailure();
}

TEST_F(MLModelTest, aNetworkThatCannotReadItsWeightsFailsTheLoad)
{
    registerArchitecture(m_architecture, [](const NativeNetworkContext& context) -> std::unique_ptr<NativeNetwork> {
        throw std::runtime_error("bad header in " + context.weightFiles.at(0).filename().string());
    });
    std::string message;
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::generic);
    EXPECT_EQ(message, "Cannot load model at '" + m_folder.string() + "': bad header in model.safetensors");

    registerArchitecture(m_architecture, [](const NativeNetworkContext&) { return std::unique_ptr<NativeNetwork>(); });
    EXPECT_EQ(loadFailure(message), MLModelError::Kind::generic);
    EXPECT_NE(message.find("built no network"), std::string::npos) << message;
}

namespace {

// Doubles its input; declared for the lengths 2 and 4, and can be told to answer in another length.
class EchoNetwork : public NativeNetwork {
public:
    explicit EchoNetwork(std::int64_t& answerLength)
        : m_answerLength(answerLength)
    {
    }
    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const MLMultiArray& x = *inputs.featureValue("x")->multiArrayValue();
        const std::int64_t length = m_answerLength > 0 ? m_answerLength : x.shape()[1];
        MLMultiArray y({ 1, length }, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < std::min<std::int64_t>(length, x.shape()[1]); ++i)
            y.setFloatValue(i, x.floatValue(i) * 2);
        Outputs outputs;
        outputs.emplace("y", std::move(y));
        return outputs;
    }

private:
    std::int64_t& m_answerLength;
};

} // namespace

TEST(MLModelFlexibleShapes, aFeatureTakesEveryEnumeratedShapeAndNoOther)
{
    TemporaryFolder temporary;
    const std::filesystem::path folder = temporary.path() / "echo.mlmodelc";
    CompiledModelManifest manifest;
    manifest.architecture = "scripted-echo";
    manifest.description.inputs = { { "x", { 1, 2 }, MLMultiArrayDataType::float16, { { 1, 4 } } } };
    manifest.description.outputs = { { "y", { 1, 2 }, MLMultiArrayDataType::float16, { { 1, 4 } } } };
    manifest.write(folder);
    std::int64_t answerLength = 0;
    registerArchitecture("scripted-echo",
        [&answerLength](const NativeNetworkContext&) { return std::make_unique<EchoNetwork>(answerLength); });
    auto model = MLModel::load(folder, MLComputeUnits::cpuOnly);

    for (std::int64_t length : { 2, 4 }) {
        MLMultiArray x({ 1, length }, MLMultiArrayDataType::float16);
        x.fill(1.5f);
        auto result = model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(x) } }));
        const MLMultiArray& y = *result.featureValue("y")->multiArrayValue();
        EXPECT_EQ(y.shape(), (std::vector<std::int64_t> { 1, length }));
        EXPECT_EQ(y.dataType(), MLMultiArrayDataType::float16);
        EXPECT_EQ(y.floatValue(static_cast<std::size_t>(length - 1)), 3.0f);
    }

    MLMultiArray three({ 1, 3 }, MLMultiArrayDataType::float16);
    try {
        model->prediction(MLDictionaryFeatureProvider({ { "x", MLFeatureValue(three) } }));
        ADD_FAILURE() << "predicted";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType);
        EXPECT_EQ(
            std::string(error.what()), "Input 'x' of model 'echo' has shape [1, 3]; expected one of [1, 2], [1, 4]");
    }

    answerLength = 5;
    try {
        model->prediction(MLDictionaryFeatureProvider(
            { { "x", MLFeatureValue(MLMultiArray({ 1, 2 }, MLMultiArrayDataType::float16)) } }));
        ADD_FAILURE() << "predicted";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::generic);
        EXPECT_EQ(std::string(error.what()),
            "Prediction of model 'echo' failed: output 'y' has shape [1, 5]; expected one of [1, 2], [1, 4]");
    }
    unregisterArchitecture("scripted-echo");
}
