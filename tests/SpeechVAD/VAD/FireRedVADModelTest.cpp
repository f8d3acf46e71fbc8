// FireRedVADModel through the real model runtime on a scripted network: blocks of 6000 frames, failed
// blocks, smoothing, segmentation, rate conversion and loading.
#include "SpeechVAD/VAD/FireRedVADModel.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"

#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

using namespace SpeechVAD;
using namespace Platform::ModelRuntime;
using AudioCommon::SpeechSegment;
namespace fs = std::filesystem;

namespace {

// Drives FireRedVADModel through the model runtime with a network whose answers each test writes
// itself. The fixture saves a model.json that names a test architecture, registers a factory for
// that name, then loads the model; this order matters, because loading fails for an architecture
// that is not registered. Each network call records its features in the shared FireRedScript, then
// throws or turns every frame into one probability, and the tests compare the resulting segments
// and the recorded calls. Smoothing and segmentation are checked directly on plain vectors. The
// loading tests start from an empty folder and from a loopback hub.
constexpr const char* scriptedFireRedId = "test-scripted-fireredvad";

// model.json of the detector's contract: "features" [1, N, 80] with N from 1 to 6000, "probabilities"
// [1, N, 1].
std::string fireRedManifest(const std::string& architecture)
{
    // The architecture name is pasted in unescaped, so it must hold no quotes or backslashes. Both
    // frame axes allow 1 to 6000, which is why an input of 6001 frames needs two calls.
    return R"({"formatVersion": 1, "architecture": ")" + architecture + R"(",
        "inputs": [{"name": "features", "shape": [1, [1, 6000], 80], "dataType": "float32"}],
        "outputs": [{"name": "probabilities", "shape": [1, [1, 6000], 1], "dataType": "float32"}]})";
}

void writeFireRedFolder(const fs::path& folder, const std::string& architecture)
{
    // Folders that exist already are accepted and an old model.json is overwritten, while other
    // files stay. The loading test relies on this to give an existing folder a manifest.
    fs::create_directories(folder / "fireredvad.mlmodelc");
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a model is loaded from it.
    std::ofstream(folder / "fireredvad.mlmodelc/model.json") << fireRedManifest(architecture);
}

// The scripted network gives each frame a probability from its features; by default the first value.
struct FireRedScript {
    // With the default, a feature value of 0.9 at the start of a frame becomes a probability of
    // 0.9 for that frame.
    std::function<float(std::span<const float> frame)> probability
        = [](std::span<const float> frame) { return frame[0]; };
    // Zero-based call numbers, counted from the last time `calls` was cleared, since the number is
    // the size of `calls`.
    std::set<int> failingCalls;
    // One flat list of frames × 80 values per network call, failed calls included.
    std::vector<std::vector<float>> calls;
};

// Holds the same script object as the test, so a test can change probabilities or failures after
// the model has been loaded.
class ScriptedFireRedNetwork : public NativeNetwork {
public:
    explicit ScriptedFireRedNetwork(std::shared_ptr<FireRedScript> script)
        : m_script(std::move(script))
    {
    }

    Outputs predict(const MLFeatureProvider& inputs) override
    {
        const MLMultiArray& features = *inputs.featureValue("features")->multiArrayValue();
        // Taken before the features are appended, so the first call has number 0.
        const auto k = static_cast<int>(m_script->calls.size());
        // Recorded before the failure check: a call that throws still counts and moves the next
        // call's number on.
        m_script->calls.push_back(features.floatValues());
        if (m_script->failingCalls.contains(k))
            throw std::runtime_error("scripted failure");
        const std::int64_t frames = features.shape()[1];
        MLMultiArray probabilities({ 1, frames, 1 }, MLMultiArrayDataType::float32);
        // Refers to the copy just stored, which stays in place because the loop appends nothing to
        // `calls`.
        const std::vector<float>& values = m_script->calls.back();
        // Frame i owns the 80 values from i × 80; frame 2, for example, reads values 160 to 239.
        for (std::int64_t i = 0; i < frames; ++i)
            probabilities.setFloatValue(static_cast<std::size_t>(i),
                m_script->probability(std::span(values).subspan(static_cast<std::size_t>(i) * 80, 80)));
        Outputs outputs;
        // The key has to equal the output name declared in the manifest.
        outputs.emplace("probabilities", std::move(probabilities));
        return outputs;
    }

private:
    std::shared_ptr<FireRedScript> m_script;
};

// Features of `frames` frames whose first value is 0.9 on [first, end) frame ranges and 0 elsewhere.
std::vector<float> fireRedFeatures(int frames, std::initializer_list<std::pair<int, int>> speech)
{
    // Frames lie one after another, so the first value of frame 100 is at index 8000.
    std::vector<float> features(static_cast<std::size_t>(frames) * 80, 0.0f);
    for (auto [first, end] : speech)
        for (int t = first; t < end; ++t)
            features[static_cast<std::size_t>(t) * 80] = 0.9f;
    return features;
}

void expectSpeechSegments(const std::vector<SpeechSegment>& actual, const std::vector<SpeechSegment>& expected)
{
    // Stops before the loop could read past the shorter list. ASSERT leaves only this helper, so
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        // The tolerance is a hundredth of a 0.01-s frame, so a boundary that is off by one frame
        // fails.
        EXPECT_NEAR(actual[i].startTime, expected[i].startTime, 1e-4f);
        EXPECT_NEAR(actual[i].endTime, expected[i].endTime, 1e-4f);
    }
}

class FireRedVADModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeFireRedFolder(m_folder.path(), scriptedFireRedId);
        // Copies the shared pointer into the factory. Tests must therefore edit the object behind
        // `script`; assigning a new script to the member would not reach the network.
        registerArchitecture(scriptedFireRedId, [script = script](const NativeNetworkContext&) {
            return std::make_unique<ScriptedFireRedNetwork>(script);
        });
        model = FireRedVADModel::fromLocal(m_folder.path().string());
    }
    // Frees the name again, because every test of this fixture registers it anew, and so does the
    // download test below.
    void TearDown() override { unregisterArchitecture(scriptedFireRedId); }

    // Declared before the model and so destroyed after it, which keeps the folder in place for the
    // model's whole life.
    Tavrin::Testing::TemporaryFolder m_folder;
    std::shared_ptr<FireRedScript> script = std::make_shared<FireRedScript>();
    std::shared_ptr<FireRedVADModel> model;
};

} // namespace

TEST_F(FireRedVADModelTest, longInputsGoToTheNetworkInBlocksOf6000FramesAndARegionToTheEndEndsWithTheLastFrame)
{
    // A window of 1 switches smoothing off, so that region edges stay on exact frames.
    model->smoothWindowSize = 1;
    // The speech crosses the block boundary: frames 5900–5999 are in the first block and frame
    // 6000 is alone in the second. One joined segment from 5900 × 0.01 = 59.0 s to 6001 × 0.01 =
    // 60.01 s is expected.
    std::vector<float> features = fireRedFeatures(6001, { { 5900, 6001 } });
    // Marks the second value of frame 6000. The default probability reads only the first value, so
    // the marker shows up in the recorded call without changing the segments.
    features[6000 * 80 + 1] = 42.0f;
    expectSpeechSegments(model->detectSpeechFromFeatures(features), { { 59.0f, 60.01f } });
    ASSERT_EQ(script->calls.size(), 2u);
    EXPECT_EQ(script->calls[0].size(), 6000u * 80);
    ASSERT_EQ(script->calls[1].size(), 80u);
    // The marker at index 1 proves that the second block starts exactly at frame 6000, with no
    // overlap and no padding.
    EXPECT_EQ(script->calls[1][1], 42.0f);

    // A failed block counts as silence: the next block's speech keeps its time.
    script->calls.clear();
    // Clearing `calls` restarts the numbering, so 0 means the first block of the next recording.
    script->failingCalls = { 0 };
    // 6300 frames make blocks of 6000 and 300. Speech at 100–300 is lost with the failed block,
    // while 6050–6250 becomes 60.5–62.5 s, which holds only if the failed block still takes up its
    // 6000 frames.
    expectSpeechSegments(
        model->detectSpeechFromFeatures(fireRedFeatures(6300, { { 100, 300 }, { 6050, 6250 } })), { { 60.5f, 62.5f } });
    // A recording of one failed block has no speech; fewer than 80 values never reach the network.
    script->calls.clear();
    // `failingCalls` still holds 0 and the numbering was restarted, so this single block fails as
    // well.
    EXPECT_TRUE(model->detectSpeechFromFeatures(fireRedFeatures(300, { { 0, 300 } })).empty());
    EXPECT_TRUE(model->detectSpeechFromFeatures(std::vector<float>(79, 0.9f)).empty());
    // The one call belongs to the 300-frame recording; the 79 values added none.
    EXPECT_EQ(script->calls.size(), 1u);
}

TEST(FireRedVADModel, smoothingAveragesTheFramesThatExistWithinHalfTheWindowOnEachSide)
{
    // On a rising ramp the mean of a range is its midpoint, so each expected value shows which
    // frames were averaged.
    const std::vector<float> values { 0, 1, 2, 3, 4, 5, 6, 7 };
    struct Case {
        int windowSize;
        std::vector<float> expected;
    };
    // Windows 5 and 4 both reach two frames to each side, hence the same results. For window 3,
    // frame 7 has only frames 6 and 7, giving (6 + 7) / 2 = 6.5. Windows of 1 and 0, and a window
    // as long as the 8 values, return the input unchanged.
    const std::vector<Case> cases = {
        // Frame 0 averages frames 0–2, frame 1 frames 0–3.
        { 5, { 1.0f, 1.5f, 2, 3, 4, 5, 5.5f, 6 } },
        // An even window averages one frame more.
        { 4, { 1.0f, 1.5f, 2, 3, 4, 5, 5.5f, 6 } },
        { 3, { 0.5f, 1, 2, 3, 4, 5, 6, 6.5f } },
        { 1, values },
        { 0, values },
        { 8, values },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowSize);
        const std::vector<float> smoothed = FireRedVADModel::smoothProbabilities(values, c.windowSize);
        ASSERT_EQ(smoothed.size(), c.expected.size());
        for (std::size_t i = 0; i < smoothed.size(); ++i)
            EXPECT_NEAR(smoothed[i], c.expected[i], 1e-6f) << i;
    }
}

TEST(FireRedVADModel, regionsAreThresholdedDroppedWhenShortAndJoinedAcrossShortGaps)
{
    // Speech frames get exactly the threshold used below, so every case also depends on the
    // comparison including equality.
    auto frames = [](int count, std::initializer_list<std::pair<int, int>> speech) {
        std::vector<float> p(static_cast<std::size_t>(count), 0.1f);
        for (auto [first, end] : speech)
            std::fill(p.begin() + first, p.begin() + end, 0.4f);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        std::vector<SpeechSegment> expected;
    };
    // With 0.01 s per frame, 19 frames last 0.19 s and fall below the 0.2-s limit. Short regions
    // go before gaps are measured: in the dropped-region case frames 45–50 vanish, leaving a gap
    // from 40 to 62, or 0.22 s, which is too long to join. Joining first would see gaps of 0.05 s
    // and 0.12 s and merge everything. No case lies exactly on a 0.2-s limit.
    const std::vector<Case> cases = {
        { "a value equal to the threshold is speech", frames(100, { { 10, 40 } }), { { 0.1f, 0.4f } } },
        { "0.19 s is dropped, 0.21 s kept", frames(100, { { 0, 19 }, { 50, 71 } }), { { 0.5f, 0.71f } } },
        { "a 0.15-s gap is joined", frames(100, { { 10, 40 }, { 55, 80 } }), { { 0.1f, 0.8f } } },
        { "a 0.25-s gap is not", frames(100, { { 10, 40 }, { 65, 90 } }), { { 0.1f, 0.4f }, { 0.65f, 0.9f } } },
        { "a region to the end ends at F × 0.01 s", frames(150, { { 120, 150 } }), { { 1.2f, 1.5f } } },
        { "a dropped region joins nothing", frames(100, { { 10, 40 }, { 45, 50 }, { 62, 90 } }),
            { { 0.1f, 0.4f }, { 0.62f, 0.9f } } },
        { "no frames", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSpeechSegments(
            FireRedVADModel::probabilitiesToSegments(c.probabilities, 0.4f, 0.01f, 0.2f, 0.2f), c.expected);
    }
}

TEST_F(FireRedVADModelTest, audioAtOtherRatesIsConvertedToFeaturesAndTheTuningTakesEffectOnTheNextCall)
{
    // Speech where the first band holds energy: one second of silence, one of a loud tone, one of silence.
    script->probability = [](std::span<const float> frame) { return frame[0] > 0.0f ? 1.0f : 0.0f; };
    // 132300 samples at 44.1 kHz, which are 48000 at the 16 kHz the features are computed from.
    std::vector<float> audio(44100 * 3, 0.0f);
    for (std::size_t i = 44100; i < 88200; ++i)
        audio[i] = 0.5f * std::sin(2.0f * 3.14159265f * 100.0f * static_cast<float>(i) / 44100.0f);

    const std::vector<SpeechSegment> segments = model->detectSpeech(audio, 44100);
    // Three seconds are about 300 frames of 0.01 s, far below 6000, so a single block is enough.
    ASSERT_EQ(script->calls.size(), 1u);
    const std::vector<float> expected
        = model->featureExtractor().extract(AudioCommon::AudioFileLoader::resample(audio, 44100, 16000));
    // Exact equality: the model has to resample first and then extract, with the same functions as
    // here.
    EXPECT_EQ(script->calls[0], expected);
    ASSERT_EQ(segments.size(), 1u);
    // Five frames of tolerance cover the spread of the edges by overlapping analysis frames and by
    // smoothing.
    EXPECT_NEAR(segments[0].startTime, 1.0f, 0.05f);
    EXPECT_NEAR(segments[0].endTime, 2.0f, 0.05f);

    // A threshold above every smoothed value finds nothing; audio below one frame reaches no network.
    model->speechThreshold = 1.5f;
    // The script gives at most 1.0 and an average cannot exceed that, so 1.5 is out of reach. The
    // network still runs, hence the clearing of `calls` before the next check.
    EXPECT_TRUE(model->detectSpeech(audio, 44100).empty());
    script->calls.clear();
    EXPECT_TRUE(model->detectSpeech(std::vector<float>(399, 0.5f), 16000).empty());
    // The threshold is still 1.5, so an empty result alone would prove nothing about the short
    // input; the missing call does.
    EXPECT_TRUE(script->calls.empty());
}

TEST(FireRedVADModelLoading, aMissingModelIsNamedAndTheRuntimesLoadErrorsReachTheCallerAsTheyStand)
{
    Tavrin::Testing::TemporaryFolder folder;
    const std::string path = folder.path().string();
    try {
        FireRedVADModel::fromLocal(path);
        ADD_FAILURE() << "loaded";
    } catch (const AudioCommon::AudioModelError& error) {
        EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::modelLoadFailed);
        // A local load has no repository name, so the folder path takes its place in the message.
        EXPECT_EQ(std::string(error.what()),
            "Failed to load model '" + path + "': CoreML model not found at " + path + "/fireredvad.mlmodelc");
    }

    // A folder compiled for another runtime (no model.json), then an architecture the runtime lacks.
    const fs::path modelPath = folder.path() / "fireredvad.mlmodelc";
    // Once the model folder exists, the check for a missing model passes and the runtime itself
    // reports what is wrong inside.
    fs::create_directories(modelPath / "weights");
    std::ofstream(modelPath / "coremldata.bin") << "compiled";
    std::ofstream(modelPath / "weights/weight.bin") << "weights";
    struct Case {
        const char* name;
        MLModelError::Kind kind;
    };
    // The cases depend on their order, since each pass changes the folder for the next one.
    for (const Case& c : { Case { "published", MLModelError::Kind::io },
             Case { "unknown architecture", MLModelError::Kind::unsupportedArchitecture } }) {
        SCOPED_TRACE(c.name);
        try {
            FireRedVADModel::fromLocal(path);
            ADD_FAILURE() << "loaded";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            // `rfind` with position 0 tests for a prefix. The runtime's own error type arrives
            // here, not wrapped in an AudioModelError.
            EXPECT_EQ(std::string(error.what()).rfind("Cannot load model at '", 0), 0u) << error.what();
        }
        // Adds a valid manifest naming an architecture that this test does not register, so the
        // second pass gets beyond reading and fails at the lookup.
        writeFireRedFolder(folder.path(), "fireredvad");
    }
}

TEST(FireRedVADModelLoading, fromPretrainedDownloadsItsFilesThenLoadsReportingInOrder)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    hub.addFile("owner/firered", "config.json", "{}");
    hub.addFile("owner/firered", "cmvn.json", "{}");
    // The downloaded manifest names the scripted architecture, so loading it ends up in the test's
    // network.
    hub.addFile("owner/firered", "fireredvad.mlmodelc/model.json", fireRedManifest(scriptedFireRedId));
    auto script = std::make_shared<FireRedScript>();
    registerArchitecture(scriptedFireRedId,
        [script](const NativeNetworkContext&) { return std::make_unique<ScriptedFireRedNetwork>(script); });

    std::vector<std::pair<double, std::string>> reports;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto started = Tavrin::Testing::startCapturing(loop,
        FireRedVADModel::fromPretrained(
            queue, "owner/firered",
            [&](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
            hub.endpoint()));
    Tavrin::Testing::runToEnd(loop, queue, started);
    ASSERT_TRUE(started.outcome->done);
    ASSERT_FALSE(started.outcome->error) << AudioCommon::AudioModelError::describe(started.outcome->error);
    const std::shared_ptr<FireRedVADModel>& model = *started.outcome->value;
    // The four tuning values a freshly loaded model starts with; the tests above change two of
    // them.
    EXPECT_EQ(model->speechThreshold, 0.4f);
    EXPECT_EQ(model->smoothWindowSize, 5);
    EXPECT_EQ(model->minSpeechDuration, 0.2f);
    EXPECT_EQ(model->minSilenceDuration, 0.2f);
    const fs::path folder = cache.modelFolder("owner/firered");
    EXPECT_TRUE(fs::is_regular_file(folder / "cmvn.json"));
    EXPECT_TRUE(fs::is_regular_file(folder / "config.json"));
    // The least possible sequence is the start, one download step, the loading report and the
    // final one.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), std::make_pair(0.0, std::string("Downloading model...")));
    // Covers the reports between the first and the last two. Writing `i + 2 < size` keeps the
    // unsigned arithmetic from wrapping.
    for (std::size_t i = 1; i + 2 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, "Downloading model...");
        EXPECT_LE(reports[i].first, 0.8);
    }
    // Downloading fills the range up to 0.8, and loading starts from there.
    EXPECT_EQ(reports[reports.size() - 2], std::make_pair(0.8, std::string("Loading CoreML model...")));
    EXPECT_EQ(reports.back(), std::make_pair(1.0, std::string("Ready")));

    unregisterArchitecture(scriptedFireRedId);
}
