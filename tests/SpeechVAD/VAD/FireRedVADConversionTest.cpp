// FireRedVADConversionTest.cpp - the publisher's FireRedVAD checkpoint converted into the compiled folder:
// the converted network reproduces independent references from raw features (the normalisation folded
// in), the real weights find the speech of a real recording, and hostile statistics or checkpoints are
// refused by name with nothing left behind.
#include "AudioCommon/Audio/AudioFileLoader.h"
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "Platform/ModelRuntime/MLModel.h"
#include "Platform/ModelRuntime/MLDictionaryFeatureProvider.h"
#include "Platform/Tensor/Safetensors.h"
#include "SpeechVAD/VAD/FireRedVADConversion.h"
#include "SpeechVAD/VAD/FireRedVADModel.h"
#include "SpeechVAD/VAD/FireRedVADNativeNetwork.h"
#include "SpeechVAD/VAD/FireRedVADNetwork.h"
#include "SpeechVAD/VAD/KaldiCmvn.h"

#include "ParakeetASR/Nemo/NemoTestSupport.h"
#include "Support/Files.h"
#include "Support/NpzArchive.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

using namespace SpeechVAD;
using ParakeetASR::Networks::ModelFolderError;
using Tavrin::Testing::NpzArchive;
namespace fs = std::filesystem;

namespace {

fs::path checkpoints() { return Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints"; }

// The converted network through the model runtime, on `frames` frames of raw features.
std::vector<float> runConverted(Platform::ModelRuntime::MLModel& model, const std::vector<float>& features)
{
    const auto frames = static_cast<std::int64_t>(features.size() / 80);
    Platform::ModelRuntime::MLMultiArray input(
        { 1, frames, 80 }, Platform::ModelRuntime::MLMultiArrayDataType::float32);
    std::copy(features.begin(), features.end(), input.float32Values().begin());
    Platform::ModelRuntime::MLDictionaryFeatureProvider::Dictionary inputs;
    inputs.emplace("features", Platform::ModelRuntime::MLFeatureValue(std::move(input)));
    const Platform::ModelRuntime::MLDictionaryFeatureProvider provider(std::move(inputs));
    const auto result = model.prediction(provider);
    return result.featureValue("probabilities")->multiArrayValue()->floatValues();
}

float maxDifference(const std::vector<float>& got, const std::vector<double>& want)
{
    if (got.size() != want.size())
        return INFINITY;
    double worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(double(got[i]) - want[i]));
    return static_cast<float>(worst);
}

// Converts `repository` and checks every case of `reference` from its raw features within 1e-4.
void expectReferenceProbabilities(const fs::path& repository, const fs::path& reference)
{
    Tavrin::Testing::TemporaryFolder converted;
    FireRedVADConversion::convert(repository, converted.path());
    registerFireRedVADArchitecture();
    auto model = Platform::ModelRuntime::MLModel::load(
        converted.path() / FireRedVADModel::compiledFolderName, Platform::ModelRuntime::MLComputeUnits::cpuOnly);
    const NpzArchive archive(reference);
    const auto frames = archive.at("frames").values;
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i]);
        const std::vector<float> features = archive.at("feats_" + std::to_string(i)).floats();
        ASSERT_EQ(features.size(), static_cast<std::size_t>(frames[i]) * 80);
        EXPECT_LT(
            maxDifference(runConverted(*model, features), archive.at("probs64_" + std::to_string(i)).values), 1e-4f);
    }
}

} // namespace

TEST(FireRedVADConversion, theConvertedFixtureReproducesTheReferenceFromRawFeatures)
{
    expectReferenceProbabilities(checkpoints() / "fireredvad", checkpoints() / "fireredvad-VAD-reference.npz");

    // The sizes travel in the folder; the statistics match the reference's.
    Tavrin::Testing::TemporaryFolder converted;
    FireRedVADConversion::convert(checkpoints() / "fireredvad", converted.path());
    const auto weights = Platform::Tensor::Safetensors::load(
        converted.path() / FireRedVADModel::compiledFolderName / FireRedVADConversion::weightFileName);
    FireRedVADDimensions tiny { 24, 12, 3, 1, 5, 3, 1, 1 };
    EXPECT_EQ(FireRedVADDimensions::fromMetadata(weights.metadata), tiny);
    const NpzArchive reference(checkpoints() / "fireredvad-VAD-reference.npz");
    const KaldiCmvn cmvn = KaldiCmvn::read(checkpoints() / "fireredvad/VAD/cmvn.ark", 80, "cmvn.ark");
    for (std::size_t band = 0; band < 80; ++band) {
        EXPECT_NEAR(cmvn.means[band], reference.at("cmvn_means").values[band], 1e-9);
        EXPECT_NEAR(cmvn.inverseStd[band], reference.at("cmvn_istd").values[band], 1e-9);
    }
}

TEST(FireRedVADConversion, theRealWeightsReproduceTheirReferencesAndFindTheSpeechOfARecording)
{
    const fs::path real = checkpoints() / "fireredvad-real";
    expectReferenceProbabilities(real, real / "VAD-reference.npz");

    Tavrin::Testing::TemporaryFolder converted;
    FireRedVADConversion::convert(real, converted.path());
    const NpzArchive dictation(real / "dictation-16k-reference.npz");
    auto detector = FireRedVADModel::fromLocal(converted.path().string());
    auto model = Platform::ModelRuntime::MLModel::load(
        converted.path() / FireRedVADModel::compiledFolderName, Platform::ModelRuntime::MLComputeUnits::cpuOnly);
    EXPECT_LT(maxDifference(runConverted(*model, dictation.at("feats").floats()), dictation.at("probs").values), 1e-4f);

    // End to end from the recording: the same three regions within two frames.
    const auto audio = AudioCommon::AudioFileLoader::load(
        Tavrin::Testing::testDataDir() / "fixtures/speech/dictation-16k.wav", 16000);
    const auto segments = detector->detectSpeech(audio, 16000);
    const auto& expected = dictation.at("segments");
    ASSERT_EQ(expected.shape, (std::vector<std::int64_t> { 3, 2 }));
    ASSERT_EQ(segments.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(segments[i].startTime, expected.values[2 * i], 0.02);
        EXPECT_NEAR(segments[i].endTime, expected.values[2 * i + 1], 0.02);
    }
}

namespace {

// The published statistics' layout around `values` (rows × columns doubles).
std::string cmvnFile(int rows, int columns, const std::vector<double>& values)
{
    std::string bytes("\0BDM ", 5);
    for (int size : { rows, columns }) {
        bytes += '\x04';
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((static_cast<std::uint32_t>(size) >> (8 * i)) & 0xff);
    }
    for (double value : values) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>((bits >> (8 * i)) & 0xff);
    }
    return bytes;
}

// Sums of 10 frames with mean 2 and variance 4 in every band.
std::vector<double> statistics(double count = 10)
{
    std::vector<double> values(2 * 81, 0.0);
    for (int band = 0; band < 80; ++band) {
        values[std::size_t(band)] = 2 * count;
        values[81 + std::size_t(band)] = (4 + 4) * count;
    }
    values[80] = count;
    return values;
}

} // namespace

TEST(KaldiCmvn, readsTheStatisticsAndRefusesEveryOtherLayoutByName)
{
    const std::string good = cmvnFile(2, 81, statistics());
    const KaldiCmvn cmvn = KaldiCmvn::parse(std::as_bytes(std::span(good)), 80, "cmvn.ark");
    EXPECT_DOUBLE_EQ(cmvn.means[79], 2.0);
    EXPECT_DOUBLE_EQ(cmvn.inverseStd[0], 0.5);
    // A constant band's variance is floored rather than divided by.
    std::vector<double> constant = statistics();
    constant[81] = 4 * 10;
    const std::string flat = cmvnFile(2, 81, constant);
    EXPECT_DOUBLE_EQ(KaldiCmvn::parse(std::as_bytes(std::span(flat)), 80, "cmvn.ark").inverseStd[0], 1e10);

    std::vector<double> notANumber = statistics();
    notANumber[5] = NAN;
    // Finite sums whose variance overflows for a tiny count.
    std::vector<double> overflowing = statistics(1e-300);
    overflowing[81 + 7] = 1e300;
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        { "text, not binary", "[ 1 2 ]", "does not start with the binary mark" },
        { "a float matrix", std::string("\0BFM ", 5) + good.substr(5), "does not start with a matrix of doubles" },
        { "three rows", cmvnFile(3, 81, std::vector<double>(243, 1.0)), "is a 3 × 81 matrix, not 2 × 81" },
        { "another band count", cmvnFile(2, 41, std::vector<double>(82, 1.0)), "is a 2 × 41 matrix, not 2 × 81" },
        { "a negative size", cmvnFile(-2, 81, {}), "gives -2 rows" },
        { "no size marker", std::string("\0BDM \x05", 6) + good.substr(6), "a 4-byte size marker" },
        { "truncated values", good.substr(0, good.size() - 3), "holds 1293 bytes of values, not 1296" },
        { "bytes after the values", good + "x", "holds 1297 bytes of values, not 1296" },
        { "a truncated header", good.substr(0, 9), "is truncated at byte 6" },
        { "no frames", cmvnFile(2, 81, statistics(0)), "gives a frame count of 0" },
        { "a negative frame count", cmvnFile(2, 81, statistics(-3)), "not a positive one" },
        { "a value that is not a number", cmvnFile(2, 81, notANumber), "holds a value that is not finite" },
        { "a variance past the largest double", cmvnFile(2, 81, overflowing),
            "gives band 7 statistics that are not finite" },
        { "nothing", "", "does not start with the binary mark" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            KaldiCmvn::parse(std::as_bytes(std::span(c.bytes)), 80, "VAD/cmvn.ark");
            ADD_FAILURE() << "accepted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("VAD/cmvn.ark: ", 0), 0u) << error.what();
        }
    }
}

namespace {

// The tiny repository's VAD folder with `edit` applied to its pickle (the checkpoint rebuilt around it)
// or to its statistics.
struct HostileRepository {
    const char* name;
    std::function<void(std::string& pickle, std::string& checkpoint, std::string& cmvn)> edit;
    const char* message;
};

void replaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::string bytesOf(const char* text, std::size_t size) { return std::string(text, size); }

} // namespace

TEST(FireRedVADConversion, aHostileOrForeignCheckpointIsRefusedByNameAndLeavesNothing)
{
    const std::string aed = Tavrin::Testing::fileText(checkpoints() / "fireredvad/AED/model.pth.tar");
    const HostileRepository cases[] = {
        { "another model's checkpoint (three classes)", [&](std::string&, std::string& c, std::string&) { c = aed; },
            "VAD/model.pth.tar: the argument 'odim' is 3, not 1" },
        { "a renamed argument",
            [](std::string& p, std::string&, std::string&) {
                replaceOnce(p, bytesOf("X\x02\x00\x00\x00N1", 7), bytesOf("X\x02\x00\x00\x00Nx", 7));
            },
            "VAD/model.pth.tar: holds no argument 'N1'" },
        { "a lookback longer than its filters",
            [](std::string& p, std::string&, std::string&) {
                replaceOnce(p, bytesOf("N1q\x07K\x05", 6), bytesOf("N1q\x07K\x06", 6));
            },
            "the tensor 'dfsmn.fsmn1.lookback_filter.weight' is not a float tensor of the shape the arguments give" },
        { "a renamed tensor",
            [](std::string& p, std::string&, std::string&) { replaceOnce(p, "out.bias", "out.bia2"); },
            "holds the tensor 'out.bia2', which the network does not take" },
        { "a global that is not data",
            [](std::string& p, std::string&, std::string&) { replaceOnce(p, "argparse\nNamespace\n", "os\nsystem\n"); },
            "names the global 'os.system', which a checkpoint never holds" },
        { "a checkpoint that is not a zip", [](std::string&, std::string& c, std::string&) { c = c.substr(100, 2000); },
            "VAD/model.pth.tar: is not a readable zip archive" },
        { "statistics cut short", [](std::string&, std::string&, std::string& s) { s.resize(700); },
            "VAD/cmvn.ark: holds 685 bytes of values, not 1296" },
        { "no statistics", [](std::string&, std::string&, std::string& s) { s = "\x01"; },
            "VAD/cmvn.ark: does not start with" },
    };
    for (const HostileRepository& c : cases) {
        SCOPED_TRACE(c.name);
        Tavrin::Testing::TemporaryFolder repository, destination, scratch;
        Tavrin::Testing::Members entries = Tavrin::Testing::readZip(checkpoints() / "fireredvad/VAD/model.pth.tar");
        std::string& pickle = Tavrin::Testing::member(entries, "data.pkl");
        const std::string original = pickle;
        std::string checkpoint = Tavrin::Testing::fileText(checkpoints() / "fireredvad/VAD/model.pth.tar");
        std::string cmvn = Tavrin::Testing::fileText(checkpoints() / "fireredvad/VAD/cmvn.ark");
        c.edit(pickle, checkpoint, cmvn);
        if (pickle != original)
            checkpoint = Tavrin::Testing::writeZip(scratch.path() / "model.zip", entries);
        fs::create_directories(repository.path() / "VAD");
        std::ofstream(repository.path() / FireRedVADConversion::checkpointFile, std::ios::binary) << checkpoint;
        std::ofstream(repository.path() / FireRedVADConversion::cmvnFile, std::ios::binary) << cmvn;
        try {
            FireRedVADConversion::convert(repository.path(), destination.path());
            ADD_FAILURE() << "converted";
        } catch (const ModelFolderError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_TRUE(fs::is_empty(destination.path()));
    }
}

TEST(FireRedVADNativeNetwork, aFolderWhoseSizesDoNotFitItsWeightsIsALoadErrorNamingTheSize)
{
    Tavrin::Testing::TemporaryFolder converted;
    FireRedVADConversion::convert(checkpoints() / "fireredvad", converted.path());
    const fs::path weights
        = converted.path() / FireRedVADModel::compiledFolderName / FireRedVADConversion::weightFileName;
    auto file = Platform::Tensor::Safetensors::load(weights);
    registerFireRedVADArchitecture();
    const struct {
        const char* letter;
        const char* value;
        const char* message;
    } cases[] = {
        { "N2", "4", "has another shape than the sizes give" },
        { "S1", "0", "the size S1 is '0', not a number from 1 to 64" },
        { "H", "24x", "the size H is '24x'" },
        { "R", "2", "the weights hold 'dfsmn.fsmns.1.fc1.0.bias', which the network does not take" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        auto metadata = file.metadata;
        metadata[c.letter] = c.value;
        Platform::Tensor::Safetensors::save(weights, file.tensors, metadata);
        try {
            Platform::ModelRuntime::MLModel::load(converted.path() / FireRedVADModel::compiledFolderName,
                Platform::ModelRuntime::MLComputeUnits::cpuOnly);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}
