// SortformerDiarizer through the real model runtime on a scripted network: chunk geometry, the rows each
// chunk gives, the speaker cache and FIFO, binarisation, rate conversion, failing chunks and loading.
#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "AudioCommon/Loading/DownloadError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/Tensor/Safetensors.h"

#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/SlaneyFilterbank.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

using namespace SpeechVAD;
using namespace Platform::ModelRuntime;
namespace fs = std::filesystem;

namespace {

constexpr const char* scriptedSortformerId = "test-scripted-sortformer";
constexpr int predsRows = 188 + 40 + 14;

// What the network saw in one call; the caches as the first value of each valid row (the row's tag).
struct SortformerCall {
    int chunkLength = 0;
    int spkcacheLength = 0;
    int fifoLength = 0;
    std::vector<float> chunk;
    std::vector<float> spkcacheTags;
    std::vector<float> fifoTags;
    double cacheMagnitude = 0;
};

// The scripted network's behaviour, shared with the test. Speaker values come from `timeline` (four per
// output frame of the recording): window row i of call k stands for output frame k == 0 ? i : 6k − 1 + i
// (chunks of 48 mel frames with 8 frames of left context). Embedding row r of call k is tagged
// 1000 × (k + 1) + r.
struct SortformerScript {
    std::vector<float> timeline;
    std::function<int(int call, int chunkLength)> validRows = [](int, int length) { return (length + 7) / 8; };
    std::set<int> failingCalls;
    std::vector<SortformerCall> calls;

    void setSpeaker(int speaker, int firstRow, int endRow, float value)
    {
        if (timeline.size() < static_cast<std::size_t>(endRow) * 4)
            timeline.resize(static_cast<std::size_t>(endRow) * 4, 0.0f);
        for (int r = firstRow; r < endRow; ++r)
            timeline[static_cast<std::size_t>(r) * 4 + speaker] = value;
    }
};

float sortformerTag(int call, int row) { return 1000.0f * static_cast<float>(call + 1) + static_cast<float>(row); }

class ScriptedSortformerNetwork : public NativeNetwork {
public:
    explicit ScriptedSortformerNetwork(std::shared_ptr<SortformerScript> script)
        : m_script(std::move(script))
    {
    }

    Outputs predict(const MLFeatureProvider& inputs) override
    {
        auto array
            = [&](const char* name) -> const MLMultiArray& { return *inputs.featureValue(name)->multiArrayValue(); };
        const int k = static_cast<int>(m_script->calls.size());
        SortformerCall call;
        call.chunkLength = array("chunk_lengths").int32Values()[0];
        call.spkcacheLength = array("spkcache_lengths").int32Values()[0];
        call.fifoLength = array("fifo_lengths").int32Values()[0];
        call.chunk = array("chunk").floatValues();
        const std::vector<float> spkcache = array("spkcache").floatValues();
        const std::vector<float> fifo = array("fifo").floatValues();
        for (int r = 0; r < call.spkcacheLength; ++r)
            call.spkcacheTags.push_back(spkcache[static_cast<std::size_t>(r) * 512]);
        for (int r = 0; r < call.fifoLength; ++r)
            call.fifoTags.push_back(fifo[static_cast<std::size_t>(r) * 512]);
        for (float v : spkcache)
            call.cacheMagnitude += std::abs(v);
        for (float v : fifo)
            call.cacheMagnitude += std::abs(v);
        m_script->calls.push_back(call);
        if (m_script->failingCalls.contains(k))
            throw std::runtime_error("scripted failure on call " + std::to_string(k));

        MLMultiArray preds({ 1, predsRows, 4 }, MLMultiArrayDataType::float32);
        const int offset = call.spkcacheLength + call.fifoLength;
        const int base = k == 0 ? 0 : 6 * k - 1;
        for (int i = 0; offset + i < predsRows; ++i) {
            const auto source = static_cast<std::size_t>(base + i) * 4;
            for (int j = 0; j < 4 && source + 4 <= m_script->timeline.size(); ++j)
                preds.setFloatValue(static_cast<std::size_t>(offset + i) * 4 + j, m_script->timeline[source + j]);
        }
        MLMultiArray embs({ 1, 14, 512 }, MLMultiArrayDataType::float32);
        for (int r = 0; r < 14; ++r)
            embs.setFloatValue(static_cast<std::size_t>(r) * 512, sortformerTag(k, r));
        MLMultiArray lengths({ 1 }, MLMultiArrayDataType::int32);
        lengths.int32Values()[0] = m_script->validRows(k, call.chunkLength);

        Outputs outputs;
        outputs.emplace("speaker_preds_out", std::move(preds));
        outputs.emplace("chunk_pre_encoder_embs_out", std::move(embs));
        outputs.emplace("chunk_pre_encoder_lengths_out", std::move(lengths));
        return outputs;
    }

private:
    std::shared_ptr<SortformerScript> m_script;
};

CompiledModelManifest scriptedSortformerManifest()
{
    CompiledModelManifest manifest;
    manifest.architecture = scriptedSortformerId;
    const auto f32 = MLMultiArrayDataType::float32;
    const auto i32 = MLMultiArrayDataType::int32;
    manifest.description.inputs = {
        { "chunk", { 1, 112, 128 }, f32 },
        { "chunk_lengths", { 1 }, i32 },
        { "spkcache", { 1, 188, 512 }, f32 },
        { "spkcache_lengths", { 1 }, i32 },
        { "fifo", { 1, 40, 512 }, f32 },
        { "fifo_lengths", { 1 }, i32 },
    };
    manifest.description.outputs = {
        { "speaker_preds_out", { 1, predsRows, 4 }, f32 },
        { "chunk_pre_encoder_embs_out", { 1, 14, 512 }, f32 },
        { "chunk_pre_encoder_lengths_out", { 1 }, i32 },
    };
    return manifest;
}

std::vector<float> sortformerTestAudio(int samples)
{
    std::vector<float> audio(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 7);
    return audio;
}

std::vector<int> sortformerChunkLengths(const SortformerScript& script)
{
    std::vector<int> lengths;
    for (const SortformerCall& call : script.calls)
        lengths.push_back(call.chunkLength);
    return lengths;
}

void expectSortformerSegments(
    const std::vector<AudioCommon::DiarizedSegment>& actual, const std::vector<AudioCommon::DiarizedSegment>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].startTime, expected[i].startTime, 1e-5f);
        EXPECT_NEAR(actual[i].endTime, expected[i].endTime, 1e-5f);
        EXPECT_EQ(actual[i].speakerId, expected[i].speakerId);
    }
}

// A Sortformer.mlmodelc of the scripted network in a temporary folder, loaded as the application would.
class SortformerDiarizerTest : public testing::Test {
protected:
    void SetUp() override
    {
        scriptedSortformerManifest().write(m_folder.path() / "Sortformer.mlmodelc");
        registerArchitecture(scriptedSortformerId, [script = script](const NativeNetworkContext&) {
            return std::make_unique<ScriptedSortformerNetwork>(script);
        });
        diarizer = SortformerDiarizer::load(m_folder.path(), "owner/sortformer");
    }
    void TearDown() override { unregisterArchitecture(scriptedSortformerId); }

    Tavrin::Testing::TemporaryFolder m_folder;
    std::shared_ptr<SortformerScript> script = std::make_shared<SortformerScript>();
    std::shared_ptr<SortformerDiarizer> diarizer;
};

} // namespace

TEST_F(SortformerDiarizerTest, oneSecondIsThreeChunksWhoseCoreRowsCoverTheRecordingUpToItsEnd)
{
    // Speaker 0 talks throughout; speaker 1 from row 5 to row 11, across the chunk boundaries.
    script->setSpeaker(0, 0, 13, 0.9f);
    script->setSpeaker(1, 5, 12, 0.9f);
    const std::vector<float> audio = sortformerTestAudio(16000);
    const DiarizationResult result = diarizer->diarize(audio, 16000, DiarizationConfig::defaultConfig());

    EXPECT_EQ(sortformerChunkLengths(*script), (std::vector<int> { 101, 61, 13 }));
    ASSERT_EQ(script->calls.size(), 3u);
    EXPECT_EQ(script->calls[1].fifoLength, 13);
    EXPECT_EQ(script->calls[2].fifoLength, 21);
    // The second window starts 8 frames before its core, at mel frame 40; the rest of the chunk is zero.
    const auto mel = diarizer->melExtractor().extract(audio);
    ASSERT_EQ(mel.frames, 101);
    const std::vector<float>& chunk = script->calls[1].chunk;
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + 61 * 128, mel.mel.begin() + 40 * 128));
    EXPECT_TRUE(std::all_of(chunk.begin() + 61 * 128, chunk.end(), [](float v) { return v == 0.0f; }));

    // 13 rows of 0.08 s; the open segment ends with the audio, not at 1.04 s.
    expectSortformerSegments(result.segments, { { 0.0f, 1.0f, 0 }, { 0.4f, 0.96f, 1 } });
    EXPECT_EQ(result.numSpeakers, 2);
    EXPECT_TRUE(result.speakerEmbeddings.empty());
}

TEST_F(SortformerDiarizerTest, middleChunksGiveTheirSixCoreRowsFromBehindTheCachedRows)
{
    // 3 s: 301 mel frames, seven chunks; each middle window has 8 left, 48 core and 56 right frames and
    // 14 valid rows, of which 14 − 1 − 7 = 6 are its own.
    script->setSpeaker(0, 10, 20, 0.9f);
    script->setSpeaker(2, 30, 38, 0.9f);
    const DiarizationResult result
        = diarizer->diarize(sortformerTestAudio(48000), 16000, DiarizationConfig::defaultConfig());

    EXPECT_EQ(sortformerChunkLengths(*script), (std::vector<int> { 104, 112, 112, 112, 112, 69, 21 }));
    // By the fourth call the speaker cache holds rows too, so the core rows sit behind both caches.
    EXPECT_GT(script->calls[3].spkcacheLength, 0);
    expectSortformerSegments(result.segments, { { 0.8f, 1.6f, 0 }, { 2.4f, 3.0f, 1 } });
}

TEST_F(SortformerDiarizerTest, theFifoPassesItsOldestRowsToASpeakerCacheThatKeepsTheNewest188)
{
    // Three chunks of 10 valid rows fill the FIFO to 30; the fourth's 14 push its 4 oldest rows out.
    script->validRows = [](int call, int) { return call < 3 ? 10 : 14; };
    const std::vector<float> audio = sortformerTestAudio(16000 * 12);
    diarizer->diarize(audio, 16000, DiarizationConfig::defaultConfig());

    ASSERT_EQ(script->calls.size(), 26u);
    EXPECT_EQ(script->calls[3].fifoLength, 30);
    EXPECT_EQ(script->calls[3].spkcacheLength, 0);
    EXPECT_EQ(script->calls[4].fifoLength, 40);
    EXPECT_EQ(script->calls[4].spkcacheLength, 4);
    EXPECT_EQ(script->calls[4].spkcacheTags,
        (std::vector<float> { sortformerTag(0, 0), sortformerTag(0, 1), sortformerTag(0, 2), sortformerTag(0, 3) }));

    // Every call sees the FIFO as the newest rows so far and the cache as the up to 188 rows before them.
    std::vector<float> history;
    for (std::size_t k = 0; k < script->calls.size(); ++k) {
        SCOPED_TRACE(k);
        const SortformerCall& call = script->calls[k];
        const std::size_t inFifo = std::min<std::size_t>(history.size(), 40);
        const std::size_t inCache = std::min<std::size_t>(history.size() - inFifo, 188);
        const auto fifoStart = history.end() - static_cast<std::ptrdiff_t>(inFifo);
        EXPECT_EQ(call.fifoTags, std::vector<float>(fifoStart, history.end()));
        EXPECT_EQ(call.spkcacheTags, std::vector<float>(fifoStart - static_cast<std::ptrdiff_t>(inCache), fifoStart));
        for (int r = 0; r < script->validRows(static_cast<int>(k), call.chunkLength); ++r)
            history.push_back(sortformerTag(static_cast<int>(k), r));
    }
    EXPECT_EQ(script->calls.back().spkcacheLength, 188);

    // The next recording starts from empty caches.
    script->calls.clear();
    diarizer->diarize(std::span(audio).first(16000), 16000, DiarizationConfig::defaultConfig());
    ASSERT_FALSE(script->calls.empty());
    EXPECT_EQ(script->calls[0].spkcacheLength, 0);
    EXPECT_EQ(script->calls[0].fifoLength, 0);
    EXPECT_EQ(script->calls[0].cacheMagnitude, 0.0);
}

TEST_F(SortformerDiarizerTest, valuesOutsideTheUnitRangeAreLogitsAndSpeakersAreBinarisedMergedAndRenumbered)
{
    // 38 rows of 3 s. Speaker 0: three rows (0.24 s), too short.
    script->setSpeaker(0, 2, 5, 0.9f);
    // Speaker 1: opens at 0.6; 0.4 and the logit −0.5 (0.38) keep it open; raw 0 closes it and, not being a
    // logit, never opens it.
    const std::vector<std::pair<int, float>> speaker1
        = { { 0, 0.6f }, { 1, 0.6f }, { 2, 0.6f }, { 3, 0.6f }, { 4, 0.4f }, { 5, -0.5f }, { 6, 3.0f }, { 7, 0.45f } };
    for (auto [row, value] : speaker1)
        script->setSpeaker(1, row, row + 1, value);
    // Then 1.6–2.0 s and 2.08–2.48 s, one row apart (merged), and 2.64 s to the end, 0.16 s later (kept apart).
    script->setSpeaker(1, 20, 25, 1.0f);
    script->setSpeaker(1, 25, 26, 0.29f);
    script->setSpeaker(1, 26, 31, 1.0f);
    script->setSpeaker(1, 31, 33, 0.2f);
    script->setSpeaker(1, 33, 38, 0.9f);
    // Speaker 3: the logit 2 (0.88) opens, the logit −2 (0.12) closes.
    script->setSpeaker(3, 12, 17, 2.0f);
    script->setSpeaker(3, 17, 18, -2.0f);
    const std::vector<float> audio = sortformerTestAudio(48000);

    const DiarizationResult result = diarizer->diarize(audio, 16000, DiarizationConfig::defaultConfig());
    // Speakers 1 and 3 become 0 and 1.
    expectSortformerSegments(
        result.segments, { { 0.0f, 0.64f, 0 }, { 0.96f, 1.36f, 1 }, { 1.6f, 2.48f, 0 }, { 2.64f, 3.0f, 0 } });
    EXPECT_EQ(result.numSpeakers, 2);

    // The thresholds are the diarization configuration's: a shorter minimum keeps speaker 0.
    DiarizationConfig shorter;
    shorter.minSpeechDuration = 0.2f;
    script->calls.clear();
    const DiarizationResult kept = diarizer->diarize(audio, 16000, shorter);
    EXPECT_EQ(kept.numSpeakers, 3);
    ASSERT_EQ(kept.segments.size(), 5u);
    EXPECT_NEAR(kept.segments[1].startTime, 0.16f, 1e-5f);
    EXPECT_EQ(kept.segments[1].speakerId, 0);
}

TEST_F(SortformerDiarizerTest, otherRatesAreConvertedAndTheShortFormUsesTheDefaultThresholds)
{
    script->setSpeaker(0, 0, 13, 0.9f);
    script->setSpeaker(2, 3, 6, 0.9f);
    const std::vector<float> at44k = sortformerTestAudio(44100);
    const std::vector<float> converted = AudioCommon::AudioFileLoader::resample(at44k, 44100, 16000);
    // The converter may give a sample less than the whole second.
    ASSERT_NEAR(static_cast<double>(converted.size()), 16000.0, 2.0);

    const std::vector<AudioCommon::DiarizedSegment> segments = diarizer->diarize(at44k, 44100);
    const auto mel = diarizer->melExtractor().extract(converted);
    EXPECT_EQ(sortformerChunkLengths(*script), (std::vector<int> { mel.frames, mel.frames - 40, mel.frames - 88 }));
    EXPECT_TRUE(std::equal(mel.mel.begin(), mel.mel.end(), script->calls[0].chunk.begin()));
    // Speaker 2's 0.24 s falls under the default minimum of 0.3 s.
    expectSortformerSegments(segments, { { 0.0f, static_cast<float>(converted.size()) / 16000.0f, 0 } });
}

TEST_F(SortformerDiarizerTest, aFolderWithItsTrainedFrontEndFeedsTheNetworkThoseFeaturesOverTheValidFrames)
{
    // The converter's front-end files, with settings other than the published ones to show they are read.
    using Platform::Tensor::Tensor;
    const std::vector<float> window = Tavrin::Testing::toFloats(Tavrin::Testing::symmetricHann(400));
    const std::vector<float> bank = Tavrin::Testing::toFloats(Tavrin::Testing::slaneyFilterbank(128, 512, 16000));
    Platform::Tensor::Safetensors::save(m_folder.path() / "preprocessor.safetensors",
        { { "window", Tensor::fromVector(window, { 400 }) }, { "fb", Tensor::fromVector(bank, { 128, 257 }) } });
    auto writeSettings = [&](const std::string& text) { std::ofstream(m_folder.path() / "config.json") << text; };
    writeSettings(R"({"nMels": 128, "nFFT": 512, "winLength": 400, "hopLength": 160, "preEmphasis": 0.5,
        "logZeroGuard": 0.001, "padTo": 8})");
    const auto trained = SortformerDiarizer::load(m_folder.path(), "owner/sortformer");
    ASSERT_TRUE(trained->melExtractor().isTrained());
    SortformerMelExtractor::TrainedFrontEnd expected { window, bank, 0.5f, 0.001f, 8 };
    const SortformerMelExtractor reference(SortformerConfig::defaultConfig(), expected);

    // One second: 100 valid frames (8 zero frames after them are padding), chunks at 0, 48 and 96.
    const std::vector<float> audio = sortformerTestAudio(16000);
    trained->diarize(audio, 16000, DiarizationConfig::defaultConfig());
    EXPECT_EQ(sortformerChunkLengths(*script), (std::vector<int> { 100, 60, 12 }));
    const auto mel = reference.extract(audio);
    ASSERT_EQ(mel.frames, 104);
    ASSERT_EQ(script->calls.size(), 3u);
    EXPECT_TRUE(std::equal(mel.mel.begin(), mel.mel.begin() + 100 * 128, script->calls[0].chunk.begin()));
    EXPECT_TRUE(std::all_of(
        script->calls[0].chunk.begin() + 100 * 128, script->calls[0].chunk.end(), [](float v) { return v == 0.0f; }));

    // Settings the diarizer cannot make are a load error.
    for (const std::string& bad : { std::string(R"({"nFFT": 400})"), std::string(R"({"nMels": 80})"),
             std::string(R"({"preEmphasis": "high"})"), std::string("not json") }) {
        SCOPED_TRACE(bad);
        writeSettings(bad);
        try {
            SortformerDiarizer::load(m_folder.path(), "owner/sortformer");
            ADD_FAILURE() << "loaded";
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(
                std::string(error.what())
                    .rfind("Failed to load model 'owner/sortformer': Failed to load CoreML model (config.json", 0),
                0u)
                << error.what();
        }
    }
}

TEST_F(SortformerDiarizerTest, aFailingChunkPrintsAWarningAndCountsAsSilenceWithoutShiftingLaterChunks)
{
    // The third chunk (core rows 12–17, mel frame 96) fails; speaker 0 talks in the fourth chunk's core.
    script->failingCalls = { 2 };
    script->setSpeaker(1, 12, 18, 0.9f);
    script->setSpeaker(0, 18, 24, 0.9f);
    testing::internal::CaptureStdout();
    const DiarizationResult result
        = diarizer->diarize(sortformerTestAudio(48000), 16000, DiarizationConfig::defaultConfig());
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed.rfind("Warning: Sortformer inference failed on chunk at mel frame 96: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("scripted failure on call 2"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    // The failed chunk left the caches as they were.
    ASSERT_EQ(script->calls.size(), 7u);
    EXPECT_EQ(script->calls[3].spkcacheLength, script->calls[2].spkcacheLength);
    EXPECT_EQ(script->calls[3].fifoLength, script->calls[2].fifoLength);
    expectSortformerSegments(result.segments, { { 1.44f, 1.92f, 0 } });

    // Every chunk failing gives an empty result, as does audio without samples.
    script->calls.clear();
    script->failingCalls = { 0, 1, 2, 3, 4, 5, 6 };
    testing::internal::CaptureStdout();
    const DiarizationResult none
        = diarizer->diarize(sortformerTestAudio(48000), 16000, DiarizationConfig::defaultConfig());
    const std::string warnings = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 7);
    EXPECT_TRUE(none.segments.empty());
    EXPECT_EQ(none.numSpeakers, 0);
    script->calls.clear();
    const DiarizationResult empty = diarizer->diarize({}, 44100, DiarizationConfig::defaultConfig());
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(empty.numSpeakers, 0);
    EXPECT_TRUE(script->calls.empty());
}

TEST(SortformerDiarizerLoading, missingAndUnloadableModelsFailWithTheirReasonsAndModelsOffTheContractFailPerChunk)
{
    Tavrin::Testing::TemporaryFolder folder;
    const fs::path modelPath = folder.path() / "Sortformer.mlmodelc";
    auto loadError = [&]() -> std::string {
        try {
            SortformerDiarizer::load(folder.path(), "owner/sortformer");
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::modelLoadFailed);
            return error.what();
        }
        ADD_FAILURE() << "loaded";
        return {};
    };
    EXPECT_EQ(loadError(), "Failed to load model 'owner/sortformer': CoreML model not found at " + modelPath.string());

    // A folder compiled for another runtime has no model.json; a model.json naming an architecture this
    // runtime does not have is refused too.
    fs::create_directories(modelPath / "weights");
    std::ofstream(modelPath / "coremldata.bin") << "compiled";
    std::ofstream(modelPath / "model.mil") << "program";
    std::ofstream(modelPath / "weights/weight.bin") << "weights";
    const std::string prefix
        = "Failed to load model 'owner/sortformer': Failed to load CoreML model (Cannot load model at '";
    const std::string published = loadError();
    EXPECT_EQ(published.rfind(prefix, 0), 0u) << published;
    EXPECT_NE(published.find("model.json"), std::string::npos) << published;
    CompiledModelManifest manifest = scriptedSortformerManifest();
    manifest.architecture = "sortformer";
    manifest.write(modelPath);
    const std::string unknown = loadError();
    EXPECT_EQ(unknown.rfind(prefix, 0), 0u) << unknown;
    EXPECT_NE(unknown.find("sortformer"), std::string::npos) << unknown;

    // The sizes come from the network's inputs: one whose cache input is not [1, rows, width] is refused.
    auto script = std::make_shared<SortformerScript>();
    registerArchitecture(scriptedSortformerId,
        [script](const NativeNetworkContext&) { return std::make_unique<ScriptedSortformerNetwork>(script); });
    manifest = scriptedSortformerManifest();
    manifest.description.inputs[2].shape = { 188, 512 };
    manifest.write(modelPath);
    EXPECT_EQ(loadError(),
        "Failed to load model 'owner/sortformer': Failed to load CoreML model (The network declares no fixed [1, "
        "rows, width] 'spkcache' input)");

    // A network whose lengths are not the contract's integers loads, and every chunk then fails with a warning.
    manifest = scriptedSortformerManifest();
    manifest.description.inputs[1].dataType = MLMultiArrayDataType::float32;
    manifest.write(modelPath);
    const auto diarizer = SortformerDiarizer::load(folder.path(), "owner/sortformer");
    testing::internal::CaptureStdout();
    const DiarizationResult result = diarizer->diarize(sortformerTestAudio(16000), 16000, DiarizationConfig());
    const std::string printed = testing::internal::GetCapturedStdout();
    unregisterArchitecture(scriptedSortformerId);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
    EXPECT_TRUE(script->calls.empty());
    EXPECT_TRUE(result.segments.empty());
}

TEST(SortformerDiarizerLoading, fromPretrainedDownloadsThenLoadsReportingInOrder)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    hub.addFile("owner/sortformer", "config.json", "{}");
    hub.addFile("owner/sortformer", "Sortformer.mlmodelc/model.json", scriptedSortformerManifest().toJson());
    auto script = std::make_shared<SortformerScript>();
    registerArchitecture(scriptedSortformerId,
        [script](const NativeNetworkContext&) { return std::make_unique<ScriptedSortformerNetwork>(script); });

    std::vector<std::pair<double, std::string>> reports;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto run = [&](std::string repository) {
        reports.clear();
        auto started = Tavrin::Testing::startCapturing(loop,
            SortformerDiarizer::fromPretrained(
                queue, std::move(repository),
                [&](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                hub.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        return started;
    };

    auto loaded = run("owner/sortformer");
    ASSERT_TRUE(loaded.outcome->done);
    ASSERT_FALSE(loaded.outcome->error) << AudioCommon::AudioModelError::describe(loaded.outcome->error);
    const auto& diarizer = *loaded.outcome->value;
    EXPECT_EQ(diarizer->inputSampleRate(), 16000);
    EXPECT_EQ(diarizer->model().chunkFrames(), 112);
    EXPECT_TRUE(fs::is_regular_file(cache.modelFolder("owner/sortformer") / "config.json"));
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), std::make_pair(0.0, std::string("Downloading Sortformer model...")));
    for (std::size_t i = 1; i + 2 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, "Downloading Sortformer model...");
        EXPECT_LE(reports[i].first, 0.8);
    }
    EXPECT_EQ(reports[reports.size() - 2], std::make_pair(0.8, std::string("Loading CoreML model...")));
    EXPECT_EQ(reports.back(), std::make_pair(1.0, std::string("Ready")));

    // The download's own error passes through unchanged.
    auto missing = run("owner/missing");
    ASSERT_TRUE(missing.outcome->done);
    EXPECT_THROW(std::rethrow_exception(missing.outcome->error), AudioCommon::DownloadError);
    EXPECT_EQ(reports.size(), 1u);

    unregisterArchitecture(scriptedSortformerId);
}
