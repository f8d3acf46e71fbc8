// ParakeetASRModel transcription: buckets, resampling, text and confidence, language names, warm-up,
// unloading, and one model used from two threads, over scripted networks.
#include "ParakeetASR/ParakeetASRModel.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "ParakeetASR/TextLanguage.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/ModelRuntime/MLModel.h"

#include "ParakeetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Tavrin::Testing;
using AudioCommon::AudioModelError;
using ParakeetASR::ParakeetASRModel;
using ParakeetASR::ParakeetConfig;
using Platform::Foundation::Logger;
using Platform::Foundation::LogLevel;
using Platform::Foundation::LogRecord;
using Platform::ModelRuntime::MLComputeUnits;

namespace {

// Runs transcription over scripted networks, where the test decides which token and score each
// step yields and the script records what the encoder received. `makeModel()` writes a model
// folder, loads the three networks from it and builds the model directly, without a download.
// Audio then passes through resampling, mel features, padding to a bucket, encoder and decoding,
// and the tests check the recorded shapes and lengths at one end and text, language and confidence
// at the other. Others cover refused configurations, unloading, and calls from two threads that
// share one model.
const char* const vocabularyJson = R"({"280": "▁bonjour", "281": "▁à", "282": "▁tous", "283": "▁les", "284": "▁amis",
    "285": "▁nous", "286": "▁sommes", "287": "▁très", "288": "▁heureux", "289": "▁de", "290": "▁vous", "291": "▁voir"})";

// Debug and info records of the speech modules while it lives.
class LogCapture {
public:
    // The sink captures `this`, so the object has to stay in place while installed; its mutex
    // member already rules out copying.
    LogCapture()
    {
        Logger::setMinimumLevel(LogLevel::debug);
        m_previous = Logger::setSink([this](const LogRecord& record) {
            // Records may be logged from more than one thread, so the list is locked here and in
            // `starting()`.
            std::lock_guard lock(m_mutex);
            m_messages.push_back(record.message);
        });
    }
    // Takes the sink out before the members it writes to are destroyed. The level goes back to
    // info, whatever it was before.
    ~LogCapture()
    {
        Logger::setSink(m_previous);
        Logger::setMinimumLevel(LogLevel::info);
    }
    // Returns copies in the order of logging, and an empty list if nothing matches, so a test can
    // check both the text and the number of messages.
    std::vector<std::string> starting(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(found),
            [&prefix](const std::string& message) { return message.starts_with(prefix); });
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    Logger::Sink m_previous;
};

// A model of the small configuration over scripted networks loaded from a model folder.
class ParakeetTranscription : public testing::Test {
protected:
    // Script, files and model receive the same configuration, since the constructor refuses one
    // that disagrees with the shapes of the networks. The model takes its vocabulary from the
    // constant, not from the folder.
    std::shared_ptr<ParakeetASRModel> makeModel(const ParakeetConfig& config)
    {
        script->config = config;
        writeFiles(m_folder.path(), repositoryFiles(config, vocabularyJson));
        return std::make_shared<ParakeetASRModel>(config,
            ParakeetASRModel::loadModel("encoder", m_folder.path(), MLComputeUnits::all),
            ParakeetASRModel::loadModel("decoder", m_folder.path(), MLComputeUnits::cpuAndNeuralEngine),
            ParakeetASRModel::loadModel("joint", m_folder.path(), MLComputeUnits::cpuAndNeuralEngine),
            ParakeetASR::ParakeetVocabulary::parse(vocabularyJson));
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Built from `script`, so it must be declared after it.
    ScriptedNetworks m_networks { script };
    TemporaryFolder m_folder;
};

// A sine plus a small ramp that repeats every 7 samples, within -0.3 to 0.36. It has no
// randomness: equal counts give equal audio, which lets a test compute the features separately and
// compare them exactly.
std::vector<float> tone(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 7);
    return samples;
}

} // namespace

TEST_F(ParakeetTranscription, framesAreExtendedToTheirBucketAndTheValidCountIsPassedOn)
{
    auto model = makeModel(smallConfig());
    struct Case {
        std::size_t samples;
        std::int64_t bucket;
        std::int32_t length;
    };
    // At a hop of 160 the valid length is samples / 160 rounded down, and the front end makes one
    // frame more. 79,840 samples give length 499 and 500 frames, which fill bucket 500 exactly;
    // 16,000 give 100 and 101, one too many for bucket 100, so they go to 200. 479,999 is the
    // longest input that fits: 2999 and 3000.
    const Case cases[] = {
        { 79'840, 500, 499 },
        { 16'000, 200, 100 },
        { 15'840, 100, 99 },
        { 479'999, 3000, 2999 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::vector<float> audio = tone(c.samples);
        model->transcribe(audio, 16'000);
        ASSERT_FALSE(script->melShapes.empty());
        EXPECT_EQ(script->melShapes.back(), (std::vector<std::int64_t> { 1, 128, c.bucket }));
        EXPECT_EQ(script->lengths.back(), c.length);
    }

    // 16,000 samples make 101 frames: the 99 appended to every row are zero, the others are the front end's.
    const std::vector<float> audio = tone(16'000);
    // The model's own front end supplies the unpadded matrix of 101 frames per band as the
    // reference.
    const std::vector<float> features = model->melPreprocessor().compute(audio).features.floatValues();
    model->transcribe(audio, 16'000);
    const std::vector<float> mel = script->mels.back().floatValues();
    for (int band = 0; band < 128; ++band) {
        for (int frame = 0; frame < 200; ++frame) {
            // Rows are stored one after another, so padding changes the stride: band 1 starts at
            // 101 in the reference and at 200 in the padded input. Appending zeros to the end of
            // the whole buffer would shift the bands and fail here.
            const float expected = frame < 101 ? features[band * 101 + frame] : 0.0f;
            // Compared exactly, because padding copies values and does not recompute them. ASSERT
            // stops at the first difference instead of reporting up to 25,600.
            ASSERT_EQ(mel[band * 200 + frame], expected) << "band " << band << " frame " << frame;
        }
    }
}

TEST_F(ParakeetTranscription, audioLongerThanTheLargestBucketFailsNamingItsFrames)
{
    auto model = makeModel(smallConfig());
    // One sample more than the longest input that fits: 480,000 / 160 is 3000, and the extra frame
    // makes 3001.
    const std::vector<float> audio = tone(480'000);
    auto error = thrownBy<AudioModelError>([&] { model->transcribe(audio, 16'000); });
    EXPECT_EQ(error.kind(), AudioModelError::Kind::inferenceFailed);
    EXPECT_EQ(std::string(error.what()),
        "Inference failed during mel padding: Audio too long: 3001 mel frames exceeds max 3000 (30s)");
    EXPECT_TRUE(script->melShapes.empty()) << "the encoder never ran";
}

TEST_F(ParakeetTranscription, inputAtAnotherRateIsResampledFirst)
{
    auto model = makeModel(smallConfig());
    LogCapture logs;
    // One second at 48 kHz becomes 16,000 samples at 16 kHz, so shape and length are those of one
    // second of native input. Without resampling the length would be 300.
    const std::vector<float> audio = tone(48'000);
    model->transcribe(audio, 48'000);
    EXPECT_EQ(script->melShapes.back(), (std::vector<std::int64_t> { 1, 128, 200 }));
    EXPECT_EQ(script->lengths.back(), 100);
    EXPECT_EQ(
        logs.starting("Parakeet: preprocessing"), std::vector<std::string> { "Parakeet: preprocessing 16000 samples" });
    EXPECT_EQ(logs.starting("Parakeet: encoding"),
        std::vector<std::string> { "Parakeet: encoding 100 mel frames, padded to 200" });
    const auto timing = logs.starting("Parakeet: mel=");
    ASSERT_EQ(timing.size(), 1u);
    // Only the end is compared, as the milliseconds differ from run to run. Nothing is scripted,
    // hence 0 tokens; 100 valid mel frames give 13 encoder frames.
    EXPECT_TRUE(timing[0].ends_with("ms (0 tokens, 13 frames)")) << timing[0];
}

TEST_F(ParakeetTranscription, textAndConfidenceComeFromTheDecodedTokensAndSurviveAFailure)
{
    auto model = makeModel(smallConfig());
    EXPECT_EQ(model->lastConfidence(), 0.0f);
    // Step 1 is left out and yields no token. Token 100 has no entry in the vocabulary, so it adds
    // nothing to the text.
    script->steps[0] = { { 280, 10.0f, 1 } };
    script->steps[2] = { { 281, 20.0f, 1 } };
    script->steps[3] = { { 100, 90.0f, 1 } };
    script->steps[4] = { { 282, 30.0f, 1 } };
    const std::vector<float> audio = tone(16'000);
    EXPECT_EQ(model->transcribe(audio, 16'000), "bonjour à tous");
    // Confidence is the sigmoid of the mean score divided by 10, over the tokens that made text:
    // (10 + 20 + 30) / 3 = 20, then 2, which gives about 0.881. Counting the 90 of token 100 would
    // raise the mean to 37.5.
    const float confidence = 1.0f / (1.0f + std::exp(-2.0f));
    EXPECT_NEAR(model->lastConfidence(), confidence, 1e-6f);

    const std::vector<float> tooLong = tone(480'000);
    EXPECT_THROW(model->transcribe(tooLong, 16'000), AudioModelError);
    const std::vector<float> tooShort = tone(100);
    EXPECT_THROW(model->transcribe(tooShort, 16'000), AudioModelError);
    // The three failures strike at different stages: padding, audio too short to process, and
    // decoding. This flag stays set, so the calls below fail as well.
    script->jointThrows = true;
    EXPECT_THROW(model->transcribe(audio, 16'000), std::exception);
    EXPECT_NEAR(model->lastConfidence(), confidence, 1e-6f) << "failures leave the last confidence";

    // transcribeText and transcribeResult turn the failure into empty results.
    EXPECT_EQ(model->transcribeText(audio, 16'000), "");
    const auto failed = model->transcribeResult(audio, 16'000);
    EXPECT_EQ(failed.text, "");
    EXPECT_FALSE(failed.language);
    EXPECT_EQ(failed.confidence, 0.0f);
}

TEST_F(ParakeetTranscription, silenceDecodesToNothing)
{
    auto model = makeModel(smallConfig());
    const std::vector<float> silence(79'840, 0.0f);
    EXPECT_EQ(model->transcribe(silence, 16'000), "");
    // With no tokens there is no mean to take, and the confidence is 0 rather than the 0.5 that a
    // sigmoid of 0 would give.
    EXPECT_EQ(model->lastConfidence(), 0.0f);
    const auto result = model->transcribeResult(silence, 16'000);
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.language);
    EXPECT_EQ(result.confidence, 0.0f);
}

TEST_F(ParakeetTranscription, theResultNamesTheLanguageOfTheText)
{
    auto model = makeModel(smallConfig());
    const std::int64_t sentence[] = { 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291 };
    // One token on each of the first 12 of 13 encoder frames, all with score 12, so the mean is 12
    // and the confidence the sigmoid of 1.2, about 0.769.
    for (std::int64_t t = 0; t < 12; ++t)
        script->steps[t] = { { sentence[t], 12.0f, 1 } };
    const std::vector<float> audio = tone(16'000);
    const auto result = model->transcribeResult(audio, 16'000);
    EXPECT_EQ(result.text, "bonjour à tous les amis nous sommes très heureux de vous voir");
    EXPECT_EQ(result.language, "french");
    EXPECT_NEAR(result.confidence, 1.0f / (1.0f + std::exp(-1.2f)), 1e-6f);
    EXPECT_EQ(model->inputSampleRate(), 16'000);
}

TEST(TextLanguage, namesTheTenLanguagesAndCallsEveryOtherOneEnglish)
{
    // The Dutch sentence stands for languages outside the ten, which come back as "english". Text
    // without letters has no language, and neither has text that is not valid UTF-8, even with
    // readable letters after the bad bytes.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "the weather is lovely today and we are going for a long walk in the park", "english" },
        { "nous sommes très heureux de vous voir ici aujourd'hui avec toute la famille", "french" },
        { "wir sind sehr froh, euch heute hier mit der ganzen Familie zu sehen", "german" },
        { "siamo molto felici di vedervi qui oggi con tutta la famiglia", "italian" },
        { "estamos muy contentos de veros hoy aquí con toda la familia", "spanish" },
        { "estamos muito felizes em ver vocês aqui hoje com toda a família", "portuguese" },
        { "мы очень рады видеть вас сегодня здесь со всей семьёй", "russian" },
        { "我们今天很高兴在这里见到你们全家人", "chinese" },
        { "今日はここで家族みんなに会えてとてもうれしいです", "japanese" },
        { "오늘 여기서 가족 모두를 만나서 정말 기쁩니다", "korean" },
        { "we zijn erg blij jullie vandaag hier te zien met de hele familie en alle vrienden", "english" },
        { "", std::nullopt },
        { "1234 5678 !!!", std::nullopt },
        { "\xff\xfe invalid", std::nullopt },
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(ParakeetASR::textLanguageName(text), name) << text;
}

TEST_F(ParakeetTranscription, warmUpTranscribesOneSecondAtTheConfiguredRate)
{
    ParakeetConfig config = smallConfig();
    config.sampleRate = 24'000;
    auto model = makeModel(config);
    model->warmUp();
    ASSERT_EQ(script->lengths.size(), 1u);
    // Shows that the warm-up audio follows the configured rate and is not resampled: one second at
    // 16,000 would give length 100. The 151 frames go to bucket 200.
    EXPECT_EQ(script->lengths[0], 150) << "24,000 samples at a hop of 160";
    EXPECT_EQ(script->melShapes[0], (std::vector<std::int64_t> { 1, 128, 200 }));
}

TEST_F(ParakeetTranscription, afterUnloadingTranscriptionFailsClearlyAndNothingIsHeld)
{
    auto model = makeModel(smallConfig());
    EXPECT_TRUE(model->isLoaded());
    // This is 315 MiB, 315 × 1,048,576 bytes, and it drops to 0 once the networks are released.
    EXPECT_EQ(model->memoryFootprint(), 330'301'440);
    model->unload();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->memoryFootprint(), 0);
    EXPECT_FALSE(model->encoder());
    EXPECT_FALSE(model->decoder());
    EXPECT_FALSE(model->joint());
    // A second unload must be harmless.
    model->unload();
    EXPECT_FALSE(model->isLoaded());
    EXPECT_EQ(model->config().vocabSize, 300) << "configuration, front end and vocabulary stay";

    const std::vector<float> audio = tone(16'000);
    auto error = thrownBy<AudioModelError>([&] { model->transcribe(audio, 16'000); });
    EXPECT_EQ(std::string(error.what()), "Inference failed during transcription: Model is not loaded");
    EXPECT_THROW(model->warmUp(), AudioModelError);
    EXPECT_EQ(model->transcribeText(audio, 16'000), "");
}

TEST_F(ParakeetTranscription, asASpeechRecognitionModelItNeverFailsWhileItsOwnTranscribeDoes)
{
    auto model = makeModel(smallConfig());
    script->steps[0] = { { 280 } };
    // The same object through its base interface. The type of the pointer decides which
    // `transcribe` runs: the one reached here gives empty text on failure, while the model's own
    // throws, as the calls after unloading show.
    std::shared_ptr<AudioCommon::SpeechRecognitionModel> recogniser = model;
    EXPECT_EQ(recogniser->inputSampleRate(), 16'000);
    const std::vector<float> audio = tone(16'000);
    EXPECT_EQ(recogniser->transcribe(audio, 16'000), model->transcribe(audio, 16'000));
    // Guards the comparison above, which two empty texts would also satisfy.
    EXPECT_FALSE(recogniser->transcribe(audio, 16'000).empty());
    EXPECT_EQ(recogniser->transcribeDetailed(audio, 16'000).text, model->transcribeResult(audio, 16'000).text);

    model->unload();
    EXPECT_EQ(recogniser->transcribe(audio, 16'000), "");
    const AudioCommon::TranscriptionResult result = recogniser->transcribeDetailed(audio, 16'000);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.confidence, 0.0f);
    EXPECT_THROW(model->transcribe(audio, 16'000), AudioModelError);
}

TEST_F(ParakeetTranscription, aConfigurationThatDisagreesWithTheNetworksShapesIsRefusedNamingTheMember)
{
    const ParakeetConfig declared = smallConfig();
    // Set up by hand instead of with `makeModel()`, because the networks are loaded once and then
    // offered to several configurations.
    script->config = declared;
    writeFiles(m_folder.path(), repositoryFiles(declared, vocabularyJson));
    const auto encoder = ParakeetASRModel::loadModel("encoder", m_folder.path(), MLComputeUnits::all);
    const auto decoder = ParakeetASRModel::loadModel("decoder", m_folder.path(), MLComputeUnits::cpuOnly);
    const auto joint = ParakeetASRModel::loadModel("joint", m_folder.path(), MLComputeUnits::cpuOnly);
    struct Case {
        const char* member;
        std::function<void(ParakeetConfig&)> change;
    };
    const Case cases[] = {
        // A downloaded config.json of vocabSize 0 over a joint network of 301 token scores.
        { "vocabSize",
            [](ParakeetConfig& c) {
                c.vocabSize = 0;
                c.blankTokenId = 0;
            } },
        { "numMelBins", [](ParakeetConfig& c) { c.numMelBins = 80; } },
        { "encoderHidden", [](ParakeetConfig& c) { c.encoderHidden = 16; } },
        { "decoderHidden", [](ParakeetConfig& c) { c.decoderHidden = 8; } },
        { "decoderLayers", [](ParakeetConfig& c) { c.decoderLayers = 1; } },
        { "numDurationBins", [](ParakeetConfig& c) { c.numDurationBins = 4; } },
    };
    for (const Case& c : cases) {
        // Starts from a fresh copy, so each refusal comes from the change of its own case. It is
        // raised by the constructor, before audio is involved.
        ParakeetConfig config = declared;
        c.change(config);
        auto error = thrownBy<AudioModelError>([&] {
            ParakeetASRModel(config, encoder, decoder, joint, ParakeetASR::ParakeetVocabulary::parse(vocabularyJson));
        });
        EXPECT_EQ(error.kind(), AudioModelError::Kind::invalidConfiguration) << c.member;
        EXPECT_NE(std::string(error.what()).find(c.member), std::string::npos) << error.what();
    }
    // The counterpart: the unchanged configuration is accepted with the same three networks.
    EXPECT_NO_THROW(
        ParakeetASRModel(declared, encoder, decoder, joint, ParakeetASR::ParakeetVocabulary::parse(vocabularyJson)));
}

TEST_F(ParakeetTranscription, anEncoderWithoutTheNamedOutputsIsAnInferenceError)
{
    // Supplies the decoder, joint network and vocabulary, and writes the folder in which the
    // encoder's manifest is replaced below. Its own encoder is already loaded by then.
    auto model = makeModel(smallConfig());
    auto manifest = encoderManifest(smallConfig());
    manifest.description.outputs[0].name = "frames";
    // The scripted encoder answers with "encoded"; a network that answers as declared is needed here.
    Platform::ModelRuntime::registerArchitecture("renamed-encoder", [](const NativeNetworkContext& context) {
        struct Renamed : NativeNetwork {
            Outputs predict(const MLFeatureProvider&) override
            {
                Outputs outputs;
                outputs.emplace("frames", MLMultiArray({ 1, 25, 8 }, MLMultiArrayDataType::float16));
                outputs.emplace("encoded_length", MLMultiArray({ 1 }, MLMultiArrayDataType::int32));
                return outputs;
            }
        };
        (void)context;
        return std::make_unique<Renamed>();
    });
    manifest.architecture = "renamed-encoder";
    // The architecture is registered before this manifest naming it is written and loaded. Its
    // declared output matches what the network returns, so loading and construction succeed and
    // the missing "encoded" shows only in `transcribe`.
    manifest.write(m_folder.path() / "encoder.mlmodelc");
    ParakeetASRModel renamed(smallConfig(),
        ParakeetASRModel::loadModel("encoder", m_folder.path(), MLComputeUnits::all), model->decoder(), model->joint(),
        model->vocabulary());
    const std::vector<float> audio = tone(16'000);
    auto error = thrownBy<AudioModelError>([&] { renamed.transcribe(audio, 16'000); });
    EXPECT_EQ(std::string(error.what()), "Inference failed during encoder: no output 'encoded'");
    // Registration goes through free functions and not through `renamed`, so it is undone
    // explicitly.
    Platform::ModelRuntime::unregisterArchitecture("renamed-encoder");
}

TEST_F(ParakeetTranscription, oneModelServesTwoThreadsAndUnloadingLeavesRunningCallsTheirNetworks)
{
    auto model = makeModel(smallConfig());
    // Fills all 13 encoder frames with tokens 280 to 284 in turn: two full rounds of five words
    // and then three more, which is the text expected below.
    for (std::int64_t t = 0; t < 13; ++t)
        script->steps[t] = { { 280 + t % 5, 10.0f, 1 } };
    // The first call to reach the encoder unloads the model from under itself.
    std::atomic<bool> unloaded { false };
    script->duringEncoder = [&] {
        // Two calls may be in the encoder at once, so the atomic exchange lets just one of them
        // unload. That call must still finish, which requires it to hold its networks itself for
        // as long as it runs.
        if (!unloaded.exchange(true))
            model->unload();
    };
    Platform::Async::WorkerPool pool(2, "parakeet-test");
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::string> texts;
    int refused = 0;
    const std::vector<float> audio = tone(16'000);
    // With two workers, at most one other call can have started when the model is unloaded. The
    // remaining calls start afterwards, find no networks and are refused.
    for (int call = 0; call < 4; ++call) {
        pool.submit([&] {
            std::string text;
            bool ok = true;
            try {
                text = model->transcribe(audio, 16'000);
            } catch (const AudioModelError&) {
                ok = false;
            }
            std::lock_guard lock(mutex);
            if (ok)
                texts.push_back(text);
            else
                ++refused;
            // Notifying under the mutex keeps the waiting test from going on until this worker has
            // finished with `finished`.
            finished.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    // The tasks refer to locals of this test, so all four results have to be in before it may end.
    finished.wait(lock, [&] { return texts.size() + refused == 4; });
    ASSERT_GE(texts.size(), 1u) << "the call that unloaded kept its networks";
    for (const std::string& text : texts)
        EXPECT_EQ(text, "bonjour à tous les amis bonjour à tous les amis bonjour à tous");
    EXPECT_GE(refused, 1);
    // Successful calls all score 10 per token, so the value is the sigmoid of 1, about 0.731,
    // whichever finished last. Refused calls leave it alone.
    EXPECT_NEAR(model->lastConfidence(), 1.0f / (1.0f + std::exp(-1.0f)), 1e-6f);
}
