// ModuleTest.cpp - the parameter tree, updates, freezing and the layers.
#include "Platform/Tensor/Convolution.h"
#include "Platform/Tensor/Matmul.h"
#include "Platform/Tensor/Ops.h"
#include "Platform/Tensor/Quantization.h"
#include "Platform/Tensor/TensorTestSupport.h"
#include "Platform/Tensor/nn/Conv1d.h"
#include "Platform/Tensor/nn/Conv2d.h"
#include "Platform/Tensor/nn/Linear.h"
#include "Platform/Tensor/nn/QuantizedLinear.h"
#include "Platform/Tensor/nn/ReLU.h"
#include "Platform/Tensor/nn/SiLU.h"

#include <gtest/gtest.h>

using namespace Platform::Tensor;
using namespace Platform::Tensor::nn;
using Tavrin::Testing::expectClose;
using Tavrin::Testing::expectValues;
using Tavrin::Testing::randomTensor;

namespace {

// A small network shaped like the ones built on this library: a list of convolutions, a linear
// layer and a parameter of its own.
class Network : public Module {
public:
    // Each layer is held twice, by a typed member and by the registered tree, through the same
    // shared_ptr. This is why head() sees what update() changes by name.
    Network()
    {
        m_encoder = { std::make_shared<Conv1d>(2, 3, 3, 1, 1), std::make_shared<Conv1d>(3, 3, 1) };
        // The list is registered under one name and its elements are told apart by index, giving
        // keys such as "encoder.0.weight".
        registerModules("encoder", m_encoder);
        m_head = std::make_shared<Linear>(3, 1, HasBias::no);
        registerModule("head", m_head);
        registerParameter("scale", Tensor::ones({ 1 }));
    }
    Linear& head() { return *m_head; }

private:
    std::vector<std::shared_ptr<Conv1d>> m_encoder;
    std::shared_ptr<Linear> m_head;
};

// Keeps the map's iteration order, so the comparisons below also check that keys come out sorted
// by name.
std::vector<std::string> names(const ParameterMap& map)
{
    std::vector<std::string> result;
    for (const auto& [name, value] : map)
        result.push_back(name);
    return result;
}

} // namespace

TEST(Module, parameterNamesFollowTheTreeWithDots)
{
    Network network;
    // There is no "head.bias" because the head is built with HasBias::no; a missing bias leaves no
    // entry at all.
    EXPECT_EQ(names(network.parameters()),
        (std::vector<std::string> {
            "encoder.0.bias", "encoder.0.weight", "encoder.1.bias", "encoder.1.weight", "head.weight", "scale" }));
    // The weight shape is [output channels, kernel, input channels], here from Conv1d(2, 3, 3,
    // ...).
    EXPECT_EQ(network.parameters().at("encoder.0.weight").shape(), (Shape { 3, 3, 2 }));
    // Filter by owner and key, map every kept value.
    const ParameterMap biases
        = network.filterMap([](const Module&, std::string_view key, const Tensor&) { return key == "bias"; },
            [](const Tensor& t) { return Tensor::full(t.shape(), 7.0); });
    EXPECT_EQ(names(biases), (std::vector<std::string> { "encoder.0.bias", "encoder.1.bias" }));
    expectValues(biases.at("encoder.1.bias"), { 7, 7, 7 });
}

TEST(Module, verifiedUpdateRejectsUnknownMissingAndMisshapenWithoutChangingAnything)
{
    Network network;
    // Taken before any failing update; every case is compared with this same value, so damage done
    // by one case would also show in the later ones.
    const Tensor before = network.head().weight();
    // Matches the head's weight shape of [outputs, inputs] = [1, 3], so the shape is not what
    // makes the first two cases fail.
    const Tensor replacement = Tensor::full({ 1, 3 }, 2.0);
    struct Case {
        const char* name;
        ParameterMap update;
        Verify verify;
        UpdateError::Kind kind;
        std::string key;
    };
    // The first two updates contain a valid "head.weight" besides the fault, so an update that
    // applied entries before checking them all would leave 2s behind. The third has the right
    // number of elements in the wrong shape, so comparing sizes alone would not catch it. For the
    // missing key, the first absent name in sorted order is expected.
    const std::vector<Case> cases {
        { "unknown", { { "head.weight", replacement }, { "head.bias", Tensor::ones({ 1 }) } }, Verify::noUnusedKeys,
            UpdateError::Kind::unusedKey, "head.bias" },
        { "missing", { { "head.weight", replacement } }, Verify::allModelKeysSet, UpdateError::Kind::missingKey,
            "encoder.0.bias" },
        { "shape", { { "head.weight", Tensor::ones({ 3, 1 }) } }, Verify::shapeMismatch,
            UpdateError::Kind::shapeMismatch, "head.weight" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            network.update(c.update, c.verify);
            // Reached only if update() did not throw. FAIL also returns from the test, so the
            // remaining cases are not run.
            FAIL() << "no error";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.key(), c.key);
            EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos);
        }
        // The zero tolerance demands that a rejected update leaves the weight exactly as it was.
        expectValues(network.head().weight(), before.toFloats(), 0.0f);
    }
    // Unverified: unknown names are ignored, known ones replaced whatever their shape.
    network.update({ { "head.weight", replacement }, { "nothing.here", Tensor::ones({ 1 }) } }, Verify::none);
    expectValues(network.head().weight(), { 2, 2, 2 }, 0.0f);
    // Checking for unused keys does not imply checking shapes: a weight of shape [2] replaces one
    // of [1, 3].
    network.update({ { "head.weight", Tensor::ones({ 2 }) } }, Verify::noUnusedKeys);
    EXPECT_EQ(network.head().weight().shape(), (Shape { 2 }));
    // A full verified update succeeds.
    Network source;
    Network other;
    // Both networks have the same structure, so the source supplies every key in the expected
    // shape and passes all the checks together.
    other.update(source.parameters(), Verify::all);
    expectValues(other.head().weight(), source.head().weight().toFloats(), 0.0f);
}

TEST(Module, freezingHidesParametersFromTrainingOnly)
{
    Network network;
    // Freezing affects what trainableParameters() reports; parameters() must keep listing the
    // weight, or frozen values would vanish from anything that walks the full set.
    network.head().freeze();
    EXPECT_EQ(network.trainableParameters().count("head.weight"), 0u);
    EXPECT_EQ(network.parameters().count("head.weight"), 1u);
    network.freeze();
    EXPECT_TRUE(network.trainableParameters().empty());
    // After the whole tree was frozen, this releases just the network's own "scale". The encoder
    // and head layers keep their frozen state.
    network.unfreeze(Recursion::thisModuleOnly);
    EXPECT_EQ(names(network.trainableParameters()), (std::vector<std::string> { "scale" }));
    // A quantized layer is expected to be frozen straight from construction, without a call to
    // freeze().
    const auto quantized = QuantizedLinear(64, 8, HasBias::yes, 32, 4);
    EXPECT_TRUE(quantized.trainableParameters().empty());
    // "bias" and "biases" are different things: the first is added to the layer's output, the
    // second holds the offsets used to dequantize the weight.
    EXPECT_EQ(names(quantized.parameters()), (std::vector<std::string> { "bias", "biases", "scales", "weight" }));
}

TEST(Module, layersComputeWhatTheirFunctionsCompute)
{
    seed(3);
    const Linear dense(6, 4);
    const Tensor x = randomTensor({ 2, 6 }, 1);
    expectClose(dense(x), matmul(x, dense.weight().transpose()) + *dense.bias(), 1e-5f);
    EXPECT_EQ(Linear(6, 4, HasBias::no).parameters().size(), 1u);

    const Conv1d conv(4, 5, 3, 2, 1);
    // Conv1d takes input channels first, but the weight puts output channels first: [5, 3, 4] for
    // 4 inputs, 5 outputs and a kernel of 3.
    EXPECT_EQ(conv.weight().shape(), (Shape { 5, 3, 4 }));
    const Tensor signal = randomTensor({ 1, 9, 4 }, 2);
    expectClose(conv(signal), conv1d(signal, conv.weight(), 2, 1), 1e-6f); // bias starts at zero
    const Conv2d conv2(2, 3, { 3, 3 }, { 1, 1 }, { 1, 1 });
    const Tensor image = randomTensor({ 1, 4, 4, 2 }, 3);
    // Padding 1 with a 3 x 3 kernel and stride 1 preserves the extent: (4 + 2 - 2 - 1) / 1 + 1 =
    // 4.
    EXPECT_EQ(conv2(image).shape(), (Shape { 1, 4, 4, 3 }));

    expectValues(ReLU()(Tensor::fromVector(std::vector<float> { -1, 2 }, { 2 })), { 0, 2 });
    // SiLU is x * sigmoid(x), so at 1 it equals sigmoid(1).
    expectValues(SiLU()(Tensor::fromVector(std::vector<float> { 1 }, { 1 })), { 0.731059f });

    const auto quantized = QuantizedLinear::fromLinear(Linear(64, 8), 32, 8);
    const Tensor input = randomTensor({ 3, 64 }, 4);
    // The expected product uses the weight as unpacked from the quantized layer, not the original
    // Linear's, because quantizing has already rounded it. The comparison therefore measures the
    // layer's arithmetic and not the quantization error.
    const Tensor expanded = dequantize(quantized->weight(), quantized->scales(), quantized->biases(), 32, 8);
    expectClose((*quantized)(input), matmul(input, expanded.transpose()) + *quantized->bias(), 1e-4f);
}
