// ReferenceOutputsTest.cpp - the three networks, made from the tiny random-weight checkpoint by the
// model-folder writer and loaded through the model runtime, against reference outputs computed
// independently in double precision.
#include "NetworksTestSupport.h"
#include "ParakeetASR/Networks/EncoderNetwork.h"
#include "ParakeetASR/Networks/ParakeetArchitectures.h"
#include "ParakeetASR/Networks/ParakeetModelFolder.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"
#include "Support/KernelFamilies.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

using namespace Platform::ModelRuntime;
using namespace Tavrin::Testing;
using ParakeetASR::Networks::ParakeetModelFolder::WeightFormat;
using Platform::Tensor::Int8Instructions;
using Platform::Tensor::Tensor;

namespace {

struct Tolerances {
    WeightFormat format;
    // Outputs rounded to float16 by the contract; with 8-bit weights the weights themselves move.
    double encoder;
    double prediction;
    double joint;
    // cpuOnly is the exact float32 arithmetic; any other setting multiplies 8-bit codes as integers.
    MLComputeUnits units = MLComputeUnits::cpuOnly;
    // A product kernel family forced for the whole test (empty: the processor's best).
    std::optional<Int8Instructions> kernel = std::nullopt;
};

class ParakeetReferenceOutputs : public ::testing::TestWithParam<Tolerances> {
protected:
    static void SetUpTestSuite()
    {
        s_temporary = new Tavrin::Testing::TemporaryFolder();
        ParakeetASR::Networks::registerParakeetArchitectures();
        for (WeightFormat format : { WeightFormat::float16, WeightFormat::int8 })
            ParakeetASR::Networks::ParakeetModelFolder::make(tinyCheckpoint(), folder(format), format);
        s_reference = new Platform::Tensor::SafetensorsFile(reference());
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_temporary;
    }
    void SetUp() override
    {
        if (const auto kernel = GetParam().kernel) {
            m_forced = std::make_unique<ForcedKernel>(*kernel);
            if (!m_forced->active())
                GTEST_SKIP() << "this processor has no " << kernelName(*kernel) << " kernels";
        }
    }

    static std::filesystem::path folder(WeightFormat format)
    {
        return s_temporary->path() / (format == WeightFormat::int8 ? "int8" : "float16");
    }
    static std::unique_ptr<MLModel> load(const char* name)
    {
        return MLModel::load(folder(GetParam().format) / name, GetParam().units);
    }
    static const Tensor& want(const char* name) { return s_reference->tensors.at(name); }

    static MLMultiArray half(const Tensor& tensor, std::vector<std::int64_t> shape)
    {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::float16);
        array.setFloatValues(tensor.toFloats());
        return array;
    }
    static MLMultiArray integer(std::int32_t value, std::vector<std::int64_t> shape)
    {
        MLMultiArray array(std::move(shape), MLMultiArrayDataType::int32);
        array.int32Values()[0] = value;
        return array;
    }

    static MLDictionaryFeatureProvider encode(MLModel& encoder, const MLMultiArray& mel, std::int32_t length)
    {
        return encoder.prediction(MLDictionaryFeatureProvider(
            { { "mel", MLFeatureValue(mel) }, { "length", MLFeatureValue(integer(length, { 1 })) } }));
    }

    static Tavrin::Testing::TemporaryFolder* s_temporary;
    static Platform::Tensor::SafetensorsFile* s_reference;
    std::unique_ptr<ForcedKernel> m_forced;
};

Tavrin::Testing::TemporaryFolder* ParakeetReferenceOutputs::s_temporary = nullptr;
Platform::Tensor::SafetensorsFile* ParakeetReferenceOutputs::s_reference = nullptr;

std::vector<float> firstFrames(const MLMultiArray& encoded, std::size_t frames, std::size_t width)
{
    const std::vector<float> values = encoded.floatValues();
    return std::vector<float>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(frames * width));
}

} // namespace

TEST_P(ParakeetReferenceOutputs, theEncoderMatchesThePaddedInputAndTheSameInputPaddedToItsBucket)
{
    auto encoder = load("encoder.mlmodelc");
    const std::int32_t length = want("length").values<std::int32_t>()[0];
    const auto expected = want("encoded").toFloats();

    auto result = encode(*encoder, half(want("mel"), { 1, 128, 120 }), length);
    const MLMultiArray& encoded = *result.featureValue("encoded")->multiArrayValue();
    EXPECT_EQ(encoded.shape(), (std::vector<std::int64_t> { 1, 15, 64 }));
    EXPECT_EQ(encoded.dataType(), MLMultiArrayDataType::float16);
    EXPECT_LE(relativeError(encoded.floatValues(), expected), GetParam().encoder);
    const MLMultiArray& encodedLength = *result.featureValue("encoded_length")->multiArrayValue();
    EXPECT_EQ(encodedLength.int32Values()[0], want("encoded_length").values<std::int32_t>()[0]);

    // The bucket adds ten encoder frames of padding, which attention and convolution must mask out,
    // whatever the padded mel columns hold.
    MLMultiArray bucket = half(want("mel_bucket"), { 1, 128, 200 });
    auto bucketResult = encode(*encoder, bucket, length);
    const MLMultiArray& bucketEncoded = *bucketResult.featureValue("encoded")->multiArrayValue();
    ASSERT_EQ(bucketEncoded.shape(), (std::vector<std::int64_t> { 1, 25, 64 }));
    EXPECT_EQ(bucketResult.featureValue("encoded_length")->multiArrayValue()->int32Values()[0], 15);
    const auto bucketExpected = want("encoded_bucket").toFloats();
    EXPECT_LE(
        relativeError(firstFrames(bucketEncoded, 15, 64), { bucketExpected.data(), 15 * 64 }), GetParam().encoder);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-4, 4);
    for (int band = 0; band < 128; ++band) {
        for (int frame = length; frame < 200; ++frame)
            bucket.setFloatValue(static_cast<std::size_t>(band) * 200 + frame, noise(random));
    }
    auto noisy = encode(*encoder, bucket, length);
    EXPECT_EQ(
        firstFrames(*noisy.featureValue("encoded")->multiArrayValue(), 15, 64), firstFrames(bucketEncoded, 15, 64));
}

TEST_P(ParakeetReferenceOutputs, predictionStepsCarryingTheirStateMatchEveryStep)
{
    auto decoder = load("decoder.mlmodelc");
    const auto tokens = want("pred_tokens").values<std::int32_t>();
    const auto outputs = want("pred_out").toFloats();
    const auto hs = want("h").toFloats();
    const auto cs = want("c").toFloats();
    MLMultiArray h({ 2, 1, 32 }, MLMultiArrayDataType::float16);
    MLMultiArray c({ 2, 1, 32 }, MLMultiArrayDataType::float16);
    for (std::size_t step = 0; step < tokens.size(); ++step) {
        auto result = decoder->prediction(MLDictionaryFeatureProvider({
            { "token", MLFeatureValue(integer(tokens[step], { 1, 1 })) },
            { "h", MLFeatureValue(h) },
            { "c", MLFeatureValue(c) },
        }));
        h = *result.featureValue("h_out")->multiArrayValue();
        c = *result.featureValue("c_out")->multiArrayValue();
        const std::span<const float> wantOutput(outputs.data() + step * 32, 32);
        const std::span<const float> wantH(hs.data() + step * 64, 64), wantC(cs.data() + step * 64, 64);
        EXPECT_LE(relativeError(result.featureValue("decoder_output")->multiArrayValue()->floatValues(), wantOutput),
            GetParam().prediction)
            << "step " << step;
        EXPECT_LE(relativeError(h.floatValues(), wantH), GetParam().prediction) << "step " << step;
        EXPECT_LE(relativeError(c.floatValues(), wantC), GetParam().prediction) << "step " << step;
    }
}

TEST_P(ParakeetReferenceOutputs, jointScoresMatchForEveryFrameAndPredictionPair)
{
    auto joint = load("joint.mlmodelc");
    const auto pairs = want("joint_pairs").values<std::int32_t>();
    const auto encoded = want("encoded").toFloats();
    const auto predictions = want("pred_out").toFloats();
    const auto tokenLogits = want("joint_token_logits").toFloats();
    const auto durationLogits = want("joint_duration_logits").toFloats();
    for (std::size_t pair = 0; pair < 6; ++pair) {
        const int frame = pairs[pair * 2], step = pairs[pair * 2 + 1];
        MLMultiArray encoderOutput({ 1, 1, 64 }, MLMultiArrayDataType::float16);
        encoderOutput.setFloatValues({ encoded.data() + frame * 64, 64 });
        MLMultiArray decoderOutput({ 1, 1, 32 }, MLMultiArrayDataType::float16);
        decoderOutput.setFloatValues({ predictions.data() + step * 32, 32 });
        auto result = joint->prediction(MLDictionaryFeatureProvider({
            { "encoder_output", MLFeatureValue(encoderOutput) },
            { "decoder_output", MLFeatureValue(decoderOutput) },
        }));
        EXPECT_LE(relativeError(result.featureValue("token_logits")->multiArrayValue()->floatValues(),
                      { tokenLogits.data() + pair * 41, 41 }),
            GetParam().joint)
            << "pair " << pair;
        EXPECT_LE(relativeError(result.featureValue("duration_logits")->multiArrayValue()->floatValues(),
                      { durationLogits.data() + pair * 5, 5 }),
            GetParam().joint)
            << "pair " << pair;
    }
}

TEST_P(ParakeetReferenceOutputs, inputsOutsideWhatTheNetworksHoldAreErrorsNotReadsPastTheEnd)
{
    auto encoder = load("encoder.mlmodelc");
    const MLMultiArray mel = half(want("mel"), { 1, 128, 120 });
    for (std::int32_t length : { -1, 121 })
        EXPECT_THROW(encode(*encoder, mel, length), MLModelError) << length;
    auto decoder = load("decoder.mlmodelc");
    for (std::int32_t token : { -1, 41 }) {
        const MLMultiArray state({ 2, 1, 32 }, MLMultiArrayDataType::float16);
        EXPECT_THROW(decoder->prediction(MLDictionaryFeatureProvider({
                         { "token", MLFeatureValue(integer(token, { 1, 1 })) },
                         { "h", MLFeatureValue(state) },
                         { "c", MLFeatureValue(state) },
                     })),
            MLModelError)
            << token;
    }
}

INSTANTIATE_TEST_SUITE_P(WeightFormats, ParakeetReferenceOutputs,
    ::testing::Values(Tolerances { WeightFormat::float16, 1e-3, 1e-3, 1e-3 },
        Tolerances { WeightFormat::int8, 1.5e-2, 1.5e-2, 1.5e-2 },
        Tolerances { WeightFormat::int8, 2e-2, 1.5e-2, 1.5e-2, MLComputeUnits::all },
        // Each lower product kernel family forced, and the exact path on the kernels the lowest leaves.
        Tolerances { WeightFormat::int8, 2e-2, 1.5e-2, 1.5e-2, MLComputeUnits::all, Int8Instructions::avxVnni },
        Tolerances { WeightFormat::int8, 2e-2, 1.5e-2, 1.5e-2, MLComputeUnits::all, Int8Instructions::avx2 },
        Tolerances { WeightFormat::int8, 2e-2, 1.5e-2, 1.5e-2, MLComputeUnits::all, Int8Instructions::none },
        Tolerances { WeightFormat::float16, 1e-3, 1e-3, 1e-3, MLComputeUnits::cpuOnly, Int8Instructions::avx2 }),
    [](const auto& info) {
        std::string name = info.param.units != MLComputeUnits::cpuOnly ? "int8IntegerProducts"
            : info.param.format == WeightFormat::int8                  ? "int8"
                                                                       : "float16";
        if (info.param.kernel)
            name += "_" + kernelName(*info.param.kernel);
        return name;
    });

TEST(ParakeetEncoderArithmetic, isFloat32OnTheStoredHalfPrecisionWeights)
{
    Tavrin::Testing::TemporaryFolder temporary;
    ParakeetASR::Networks::ParakeetModelFolder::make(tinyCheckpoint(), temporary.path(), WeightFormat::float16);
    const auto folder = temporary.path() / "encoder.mlmodelc";
    NativeNetworkContext context;
    context.folder = folder;
    context.description = CompiledModelManifest::read(folder).description;
    context.weightFiles = { folder / "model.safetensors" };
    const auto file = reference();
    for (int threads : { 1, 3 }) {
        ParakeetASR::Networks::EncoderNetwork encoder(context, threads);
        for (const auto& [input, output, frames] :
            { std::tuple { "mel", "encoded", 120 }, std::tuple { "mel_bucket", "encoded_bucket", 200 } }) {
            const std::vector<float> mel = file.tensors.at(input).toFloats();
            const std::vector<_Float16> halves(mel.begin(), mel.end());
            const std::vector<float> encoded = encoder.encode(halves.data(), frames, 113);
            const std::vector<float> expected = file.tensors.at(output).toFloats();
            EXPECT_LE(relativeError({ encoded.data(), 15 * 64 }, { expected.data(), 15 * 64 }), 1e-4)
                << input << " on " << threads << " threads";
        }
    }
}
