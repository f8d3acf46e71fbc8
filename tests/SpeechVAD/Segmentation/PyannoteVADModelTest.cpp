// PyannoteVADModelTest.cpp - segmentation-based speech detection: the shared weights against the
// reference run, the window and grid arithmetic with a scripted network, the preset's merge and drop
// rules, rate conversion, unloading, and fromPretrained() through a loopback model hub.
#include "SpeechVAD/Segmentation/PyannoteVADModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "MLXCommon/ModuleMemory.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Tensor/nn/UpdateError.h"
#include "SpeechVAD/Segmentation/SegmentationModel.h"

#include "SpeechVAD/DiarizationFixtures.h"
#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/Files.h"

#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

using namespace SpeechVAD;
using AudioCommon::SpeechSegment;
using Platform::Tensor::Tensor;
namespace fs = std::filesystem;

namespace {

// Drives PyannoteVADModel along two routes: with the shared weights, where results are compared
// with a stored reference, and with a scripted network that replaces only the forward pass. The
// scripted network records each window it is given and returns a chosen speech probability per
// frame, so the tests can work out window starts, averages and segment limits by hand. The fixture
// near the end runs fromPretrained() against a loopback hub and gathers its progress reports.
// Times are in seconds, and one output frame lasts 10 / 589 s, about 17 ms.
constexpr int frames = PyannoteVADModel::framesPerWindow;
constexpr float frameDuration = 10.0f / frames;

// A small network whose answers come from a script: speech probability per output frame of a window.
class ScriptedNetwork : public SegmentationModel {
public:
    using Script = std::function<std::vector<float>(const std::vector<float>& window, int call)>;

    // The base class still builds real parameters from the tiny configuration, so the memory
    // figures are above zero although those layers never compute anything here.
    explicit ScriptedNetwork(Script script)
        : SegmentationModel(tinyConfig())
        , m_script(std::move(script))
    {
    }

    // Puts the scripted probability p in class 1 and 1 − p in class 0, leaving the other five at
    // zero. Each frame therefore sums to 1, and speech is p whether it is taken as the complement
    // of class 0 or as the sum of the rest.
    Tensor operator()(const Tensor& waveform) const override
    {
        // Recorded before the script is called, so the call number is the list size less one: the
        // first window is call 0. The list is mutable because the network's call operator is
        // const.
        windows.push_back(waveform.toFloats());
        const std::vector<float> speech = m_script(windows.back(), static_cast<int>(windows.size()) - 1);
        std::vector<float> classes(static_cast<std::size_t>(frames) * 7, 0.0f);
        // The script must return at least 589 values; they are read by frame index without a
        // check.
        for (int f = 0; f < frames; ++f) {
            classes[f * 7] = 1.0f - speech[f];
            classes[f * 7 + 1] = speech[f];
        }
        return Tensor::fromVector(classes, { 1, frames, 7 });
    }

    // Every window the detector ran, in order.
    mutable std::vector<std::vector<float>> windows;

private:
    // One entry in each SincNet list makes a single stage. The overridden call operator uses none
    // of these layers, so the sizes only have to be ones the base constructor can build.
    static SegmentationConfig tinyConfig()
    {
        SegmentationConfig config;
        config.sincnetFilters = { 2 };
        config.sincnetKernelSizes = { 3 };
        config.sincnetStrides = { 1 };
        config.lstmHiddenSize = 2;
        config.lstmNumLayers = 1;
        config.linearHiddenSize = 2;
        config.linearNumLayers = 1;
        return config;
    }

    Script m_script;
};

// Speech (1) in every output frame whose share of the window holds a sample above 0.5, else 0.
std::vector<float> speechWhereLoud(const std::vector<float>& window, int)
{
    std::vector<float> speech(frames, 0.0f);
    // Multiplying before dividing keeps the fraction: in a window of 160000 samples, sample 40000
    // falls in frame 40000 × 589 / 160000 = 147, and the last sample, 159999, in frame 588, so the
    // index stays in range.
    for (std::size_t i = 0; i < window.size(); ++i)
        if (std::fabs(window[i]) > 0.5f)
            speech[i * frames / window.size()] = 1.0f;
    return speech;
}

// Both ends of one detector: the model runs the network, and the test keeps its own pointer to it
// so that the recorded windows stay readable even after the model is unloaded.
struct Scripted {
    std::shared_ptr<ScriptedNetwork> network;
    std::shared_ptr<PyannoteVADModel> model;
};

Scripted scripted(ScriptedNetwork::Script script = speechWhereLoud)
{
    auto network = std::make_shared<ScriptedNetwork>(std::move(script));
    return { network, std::make_shared<PyannoteVADModel>(network, VADConfig::pyannoteDefault) };
}

// `seconds` of silence at `rate` with samples of 1 over the given stretches.
std::vector<float> stretches(float seconds, const std::vector<std::pair<float, float>>& loud, int rate = 16000)
{
    // Each stretch is half open, [start, end), and must lie within `seconds`, as samples are
    // written by index. For example 0.5 to 1.5 s at 8000 Hz fills samples 4000 to 11999.
    std::vector<float> audio(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (const auto& [start, end] : loud)
        for (auto i = static_cast<std::size_t>(start * rate); i < static_cast<std::size_t>(end * rate); ++i)
            audio[i] = 1.0f;
    return audio;
}

void expectSegments(
    const std::vector<SpeechSegment>& actual, const std::vector<std::pair<float, float>>& expected, float tolerance)
{
    // A differing count ends this helper before the loop could index past the shorter list. It
    // returns only from the helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].startTime, expected[i].first, tolerance) << "segment " << i;
        EXPECT_NEAR(actual[i].endTime, expected[i].second, tolerance) << "segment " << i;
    }
}

} // namespace

TEST(PyannoteVADModel, matchesTheReferenceDetectionWithTheSharedWeights)
{
    // The thread count is a setting of the whole process. One thread keeps the split of the matrix
    // work, and with it the rounding, independent of the number of cores.
    openblas_set_num_threads(1);
    auto model = PyannoteVADModel::load(Tavrin::Testing::segmentationWeightsFolder(), VADConfig::pyannoteDefault);
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::speechWav());
    const auto expected = Tavrin::Testing::reference("vad-reference.safetensors");

    // Windows at 0 s and 1 s and one aligned to the end, averaged on a grid of 658 frames.
    const std::vector<float> probabilities = model->speechProbabilities(audio, 16000);
    // 658 frames of 10 / 589 s cover about 11.17 s, so the recording is a little longer than the
    // window that starts at 1 s can reach.
    ASSERT_EQ(probabilities.size(), 658u);
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(probabilities, expected.at("aggregated").toFloats()), 3e-3f);

    // The reference stores segments flat as start, end, start, end; the loop below pairs them up.
    // One frame of tolerance is allowed because a small difference in probability can move a
    // threshold crossing to the neighbouring frame.
    const std::vector<float> segments = expected.at("segments").toFloats();
    std::vector<std::pair<float, float>> reference;
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2)
        reference.emplace_back(segments[i], segments[i + 1]);
    expectSegments(model->detectSpeech(audio, 16000), reference, frameDuration);
}

TEST(PyannoteVADModel, emptyAudioRunsNoWindow)
{
    auto [network, model] = scripted();
    EXPECT_TRUE(model->detectSpeech({}, 16000).empty());
    EXPECT_TRUE(model->speechProbabilities({}, 16000).empty());
    // Empty results alone could also come from a silent window; the empty record shows that the
    // network was not called at all.
    EXPECT_TRUE(network->windows.empty());
}

TEST(PyannoteVADModel, shortAudioIsOneZeroPaddedWindowWhoseLaterFramesAreDropped)
{
    // This script answers full speech even for the padding, so it is the detector that has to cut
    // the frames lying beyond the audio.
    auto [network, model] = scripted([](const std::vector<float>&, int) { return std::vector<float>(frames, 1.0f); });
    // 48000 samples are 3 s. The grid rounds up: 3 × 58.9 = 176.7 frames, hence 177, while the
    // network still gets a full window of 160000 samples.
    const std::vector<float> audio(48000, 0.25f);
    const std::vector<float> probabilities = model->speechProbabilities(audio, 16000);
    EXPECT_EQ(probabilities.size(), 177u);
    ASSERT_EQ(network->windows.size(), 1u);
    const std::vector<float>& window = network->windows[0];
    ASSERT_EQ(window.size(), 160000u);
    EXPECT_EQ(window[47999], 0.25f);
    EXPECT_TRUE(std::all_of(window.begin() + 48000, window.end(), [](float v) { return v == 0.0f; }));

    // Frame times are single precision: frame j of a window lands on trunc(j × d / d), which is j − 1
    // for j = 61, 122 and 127, so those grid frames receive nothing and stay 0.
    for (std::size_t j = 0; j < probabilities.size(); ++j)
        EXPECT_EQ(probabilities[j], j == 61 || j == 122 || j == 127 ? 0.0f : 1.0f) << j;

    // Speech to the very end: the segment still open closes at 177 frames.
    const auto segments = model->detectSpeech(audio, 16000);
    // Only the outer limits are checked, so the result does not depend on how the empty grid
    // frames inside are bridged. The end is 177 × 10 / 589 = 3.0051 s, slightly past the audio
    // because the grid was rounded up.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().startTime, 0.0f);
    EXPECT_NEAR(segments.back().endTime, 177 * frameDuration, 1e-5f);
    EXPECT_NEAR(segments.back().endTime, 3.005f, 1e-3f);
}

TEST(PyannoteVADModel, longAudioSlidesOneWindowPerSecondAndAveragesOverlappingFrames)
{
    // Each window answers a constant of its own; its samples tell where it starts (sample i = i / 16000).
    auto [network, model]
        = scripted([](const std::vector<float>&, int call) { return std::vector<float>(frames, (call + 1) / 100.0f); });
    // 400000 samples are 25 s. Because the ramp holds its own time in seconds, the first sample of
    // window k must read k.
    std::vector<float> audio(400000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(i) / 16000.0f;
    const std::vector<float> probabilities = model->speechProbabilities(audio, 16000);

    ASSERT_EQ(network->windows.size(), 16u) << "0 ... 15 s, the last one ending exactly at 25 s";
    for (std::size_t k = 0; k < network->windows.size(); ++k)
        EXPECT_NEAR(network->windows[k][0], static_cast<float>(k), 1e-4f) << "window " << k;
    // 25 × 58.9 = 1472.5, rounded up to 1473 grid frames.
    ASSERT_EQ(probabilities.size(), static_cast<std::size_t>(std::ceil(25.0f / frameDuration)));
    // The frame at 12.5 s lies in the windows starting at 3 ... 12 s: calls 3 ... 12 answer 0.04 ... 0.13.
    const auto at = static_cast<std::size_t>(12.5f / frameDuration);
    // Ten windows cover this frame, and the mean of 0.04, 0.05 ... 0.13 is (0.04 + 0.13) / 2 =
    // 0.085. A sum without division by the number of covering windows would give 0.85.
    EXPECT_NEAR(probabilities[at], 0.085f, 1e-6f);
    // Only the first window covers the first second.
    EXPECT_NEAR(probabilities[10], 0.01f, 1e-6f);
}

TEST(PyannoteVADModel, thePresetMergesShortGapsAfterDroppingShortSpeech)
{
    // Stretches of loud samples and the segments expected from them, both in seconds; an empty
    // `expected` means that nothing may be found.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> loud;
        std::vector<std::pair<float, float>> expected;
    };
    // Between 2.2 and 4 s, where every grid frame receives a window frame.
    const std::vector<Case> cases {
        { "two half seconds 50 ms apart merge", { { 2.5f, 3.0f }, { 3.05f, 3.55f } }, { { 2.5f, 3.55f } } },
        { "a lone 0.1 s is dropped", { { 2.5f, 2.6f } }, {} },
        { "two 0.1 s 50 ms apart are both dropped before merging", { { 2.5f, 2.6f }, { 2.65f, 2.75f } }, {} },
        { "a gap of 0.2 s stays", { { 2.5f, 3.0f }, { 3.2f, 3.7f } }, { { 2.5f, 3.0f }, { 3.2f, 3.7f } } },
    };
    // The third case fixes the order of the two rules. Merging first would join the pieces into
    // one stretch of about 0.25 s, whereas dropping first leaves nothing to merge.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new detector and network for each case, so no state carries over. The tolerance of two
        // frames, about 34 ms, stays below the 50 ms gap, so a wrongly split result cannot pass as
        // a shifted one.
        auto [network, model] = scripted();
        expectSegments(model->detectSpeech(stretches(5.0f, c.loud), 16000), c.expected, 2 * frameDuration);
    }
}

TEST(PyannoteVADModel, audioAtAnotherRateIsConvertedAndKeepsItsTimeLine)
{
    auto [network, model] = scripted();
    // 16000 samples at 8000 Hz. Taken as 16 kHz audio they would last only 1 s, and the speech
    // would seem to end at 0.75 s.
    const std::vector<float> audio = stretches(2.0f, { { 0.5f, 1.5f } }, 8000);
    const auto segments = model->detectSpeech(audio, 8000);
    ASSERT_EQ(network->windows.size(), 1u);
    // The network saw two seconds of 16 kHz audio.
    const std::vector<float>& window = network->windows[0];
    // The loud stretch ends at 1.5 s, which is sample 24000 at 16 kHz but 12000 if the rate were
    // ignored. The allowance of 160 samples is 10 ms, room for the softened edge of the resampled
    // step.
    std::size_t lastLoud = 0;
    for (std::size_t i = 0; i < window.size(); ++i)
        if (std::fabs(window[i]) > 0.5f)
            lastLoud = i;
    EXPECT_NEAR(static_cast<double>(lastLoud), 24000.0, 160.0);
    // The grid follows the duration, not the number of input samples: 2 × 58.9 = 117.8, rounded up
    // to 118.
    EXPECT_EQ(model->speechProbabilities(audio, 8000).size(), 118u);
    expectSegments(segments, { { 0.5f, 1.5f } }, 2 * frameDuration);
}

TEST(PyannoteVADModel, aWindowTooShortForTheNetworkOrUnformableWindowsFindNoSpeechWithoutThrowing)
{
    // The streaming preset's 32 ms window is 512 samples; SincNet needs 991 to yield one frame.
    auto network = std::make_shared<ScriptedNetwork>(speechWhereLoud);
    // Both detectors in this test share one network, so its single record shows at the end that
    // neither of them ran it.
    PyannoteVADModel model(network, VADConfig::sileroDefault);
    const std::vector<float> audio = stretches(2.0f, { { 0.5f, 1.5f } });
    EXPECT_TRUE(model.detectSpeech(audio, 16000).empty());
    // A window that is too short gives an empty list here too, unlike the infinite window below,
    // which makes speechProbabilities() throw.
    EXPECT_TRUE(model.speechProbabilities(audio, 16000).empty());
    EXPECT_TRUE(network->windows.empty()) << "the network never runs on a window it cannot reduce";
    EXPECT_TRUE(model.detectSpeech({}, 16000).empty()) << "empty audio needs no window";

    // An endless window cannot form windows: speechProbabilities() says so, detectSpeech() hears nothing.
    VADConfig noStep = VADConfig::pyannoteDefault;
    // Only the window length is changed; the other settings stay those of the preset.
    // detectSpeech() must turn the resulting AudioModelError into an empty result instead of
    // passing it on.
    noStep.windowDuration = std::numeric_limits<float>::infinity();
    PyannoteVADModel stuck(network, noStep);
    EXPECT_THROW(stuck.speechProbabilities(audio, 16000), AudioCommon::AudioModelError);
    EXPECT_TRUE(stuck.detectSpeech(audio, 16000).empty());
    EXPECT_TRUE(network->windows.empty());
}

TEST(PyannoteVADModel, unloadingReleasesTheWeightsAndLeavesADetectorThatHearsNothing)
{
    auto [network, model] = scripted();
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->inputSampleRate(), 16000);
    EXPECT_EQ(model->vadConfig().onset, 0.767f);
    // These are the default filter counts, not the single stage of 2 filters in the scripted
    // network: segConfig() does not read its values from the network passed in.
    EXPECT_EQ(model->segConfig().sincnetFilters, (std::vector<int> { 80, 60, 60 }));
    EXPECT_GT(model->memoryFootprint(), 0);
    // The model and the test share one network object, so counting its parameter bytes directly
    // must give the same figure.
    EXPECT_EQ(model->memoryFootprint(), MLXCommon::parameterMemoryBytes(*network));

    model->unload();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->memoryFootprint(), 0);
    // One second of loud samples, which the scripted network would answer with speech, so an empty
    // result comes from the unloading and not from the audio.
    EXPECT_TRUE(model->detectSpeech(stretches(3.0f, { { 1.0f, 2.0f } }), 16000).empty());
    EXPECT_TRUE(network->windows.empty()) << "the released network never runs";
    // A second unload must be harmless and leave the state as it was.
    model->unload();
    EXPECT_FALSE(model->isLoaded());
}

TEST(PyannoteVADModel, theSharedWeightsHoldTheirByteSizeUntilUnloaded)
{
    auto model = PyannoteVADModel::load(Tavrin::Testing::segmentationWeightsFolder(), VADConfig::pyannoteDefault);
    // 1489249 parameters of 4 bytes each, 5956996 bytes in total.
    EXPECT_EQ(model->memoryFootprint(), 1489249 * 4);
    model->unload();
    EXPECT_EQ(model->memoryFootprint(), 0);
    EXPECT_TRUE(model->detectSpeech(std::vector<float>(16000, 0.1f), 16000).empty());
}

namespace {

using Tavrin::Testing::fileText;

// The speech-model cache in a temporary folder, a loopback hub, and a manual work queue that runs the
// offloaded download and load on the test's thread.
class PyannoteFromPretrained : public testing::Test {
protected:
    // Fills the hub anew for each test with one repository that loads and one whose weight file
    // lacks a parameter name. Both serve an empty JSON object as their configuration.
    void SetUp() override
    {
        const std::string weights = fileText(Tavrin::Testing::segmentationWeightsFolder() / "model.safetensors");
        m_hub.addFile("owner/segmentation", "config.json", "{}");
        m_hub.addFile("owner/segmentation", "model.safetensors", weights);
        // A file of the right size whose header names one tensor less.
        m_hub.addFile("owner/broken", "config.json", "{}");
        std::string broken = weights;
        // The name with its two quotes is 17 characters, and so is its replacement. An equal
        // length keeps the header size and the data offsets valid, so the file still parses and
        // the load fails on the name alone.
        const auto at = broken.find("\"classifier.bias\"");
        broken.replace(at, 17, "\"classifier.bia_\"");
        m_hub.addFile("owner/broken", "model.safetensors", broken);
    }

    // Starts fromPretrained() and then drives the loop and the queue until it has ended, so
    // callers can look at the outcome at once. The progress callback writes into this fixture,
    // which must therefore outlive the operation.
    Tavrin::Testing::Started<std::shared_ptr<PyannoteVADModel>> load(std::string repository)
    {
        auto started = Tavrin::Testing::startCapturing(m_loop,
            PyannoteVADModel::fromPretrained(
                m_queue, std::move(repository), VADConfig::pyannoteDefault,
                [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                m_hub.endpoint()));
        Tavrin::Testing::runToEnd(m_loop, m_queue, started);
        return started;
    }

    // Progress as (fraction, status) pairs in the order of arrival.
    std::vector<std::pair<double, std::string>> reports;

private:
    // Declared first and so destroyed last: the temporary cache outlives the hub, the loop and the
    // queue.
    Tavrin::Testing::ScopedModelCache m_cache;
    Tavrin::Testing::LoopbackHub m_hub;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
};

} // namespace

TEST_F(PyannoteFromPretrained, downloadsThenLoadsReportingInOrder)
{
    auto started = load("owner/segmentation");
    // Completion and the absence of an error are asserted first, because the value is dereferenced
    // right after.
    ASSERT_TRUE(started.outcome->done);
    ASSERT_FALSE(started.outcome->error);
    const std::shared_ptr<PyannoteVADModel>& model = *started.outcome->value;
    EXPECT_TRUE(model->isLoaded());
    EXPECT_EQ(model->memoryFootprint(), 1489249 * 4);

    // The least possible sequence is start, one weight report, loading and ready. The count is
    // asserted because the index size() − 2 below would wrap around on a shorter list.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), (std::pair<double, std::string> { 0.0, "Downloading model..." }));
    double last = 0;
    // Skips the first report and the last two, which have texts of their own. The download must
    // climb without falling back and end at 0.8; the rest of the scale belongs to loading.
    for (std::size_t i = 1; i + 2 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, "Downloading weights...");
        EXPECT_GE(reports[i].first, last);
        last = reports[i].first;
    }
    EXPECT_DOUBLE_EQ(last, 0.8);
    EXPECT_EQ(reports[reports.size() - 2], (std::pair<double, std::string> { 0.8, "Loading model..." }));
    EXPECT_EQ(reports.back(), (std::pair<double, std::string> { 1.0, "Ready" }));
}

TEST_F(PyannoteFromPretrained, aWeightFileLackingAParameterFailsTheLoadNamingIt)
{
    auto started = load("owner/broken");
    ASSERT_TRUE(started.outcome->done);
    ASSERT_TRUE(started.outcome->error);
    // Rethrowing gives access to the concrete type, whose kind and key tell a missing parameter
    // from any other failure.
    try {
        std::rethrow_exception(started.outcome->error);
    } catch (const Platform::Tensor::nn::UpdateError& error) {
        EXPECT_EQ(error.kind(), Platform::Tensor::nn::UpdateError::Kind::missingKey);
        EXPECT_EQ(error.key(), "classifier.bias");
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    // The download itself succeeded, so the reports get as far as the loading step and stop there.
    EXPECT_EQ(reports.back().second, "Loading model...") << "never Ready";
}

TEST(PyannoteVADModel, defaultRepositoryIsTheSegmentationModelOfTheConfiguredOwner)
{
    const std::string id = PyannoteVADModel::defaultModelId();
    EXPECT_TRUE(id.ends_with("/Pyannote-Segmentation-MLX")) << id;
    // The check above guarantees a slash, so find() cannot return npos here; a position above 0
    // means that the owner before it is not empty.
    EXPECT_GT(id.find('/'), 0u);
}
