/*
 * Runs the real PocketSphinx backend against the installed English model and a recorded dictation.
 * A service is made for a model root and hands out analyzers; an analyzer reads samples from a
 * shared input sequence and reports start, results, end and finalisation through callbacks. Those
 * callbacks run while the test pumps its loop, so each test starts its calls first and then pumps
 * until the flags it waits for are set. The later tests count model loads to check when the
 * decoder's data is reused.
 */
#include "Platform/Speech/PocketSphinxSpeechService.h"
#include "Platform/Speech/SpeechError.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"

#include "Support/PumpedLoop.h"

#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace Platform::Speech;
using Tavrin::Testing::PumpedLoop;

namespace {

const std::string fixture = std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/speech/dictation-16k.wav";
// 8192 captured frames at 48 kHz, converted to 16 kHz.
constexpr std::size_t pieceSamples = 8192 / 3;

// Gathers what one analyzer reports. The flags are separate from the error pointers because a null
// pointer means success and could not be told apart from a callback that has not run.
struct Transcription {
    std::vector<SpeechTranscriptionResult> results;
    bool started = false;
    std::exception_ptr startError;
    bool ended = false;
    std::exception_ptr endError;
    bool finalized = false;

    // Joins the final results without adding a separator: text after the first utterance brings
    // its own leading space. Volatile hypotheses are skipped, as a final result replaces them.
    std::string finalText() const
    {
        std::string text;
        for (const auto& result : results)
            if (result.isFinal)
                text += result.text();
        return text;
    }
};

// Returns null after recording a failure when the backend is missing, so callers assert on the
// pointer before using it. ASSERT macros cannot be used here because they need a function that
// returns void.
std::unique_ptr<SpeechService> makeService(
    PumpedLoop& loop, std::filesystem::path root = SystemSpeech::defaultModelRoot())
{
    auto service = SystemSpeech::makeService(loop, std::move(root));
    if (!service)
        ADD_FAILURE() << "the pocketsphinx backend was not built (install libpocketsphinx-dev)";
    return service;
}

// The callbacks hold a reference to out, so it must stay alive for as long as the loop can still
// run them.
void startAnalyzer(SpeechAnalyzer& analyzer, std::shared_ptr<AnalyzerInputSequence> input, Transcription& out)
{
    analyzer.start(std::move(input),
        { [&out](SpeechTranscriptionResult result) { out.results.push_back(std::move(result)); },
            [&out](std::exception_ptr error) {
                out.ended = true;
                out.endError = error;
            } },
        [&out](std::exception_ptr error) {
            out.started = true;
            out.startError = error;
        });
}

} // namespace

TEST(PocketSphinxSpeechService, installedEnglishIsTheSupportedLocaleWithItsDataInstalled)
{
    ASSERT_TRUE(SystemSpeech::isAvailable()) << "pocketsphinx-en-us is not installed";
    PumpedLoop loop;
    auto service = makeService(loop);
    ASSERT_TRUE(service);
    std::optional<std::vector<std::string>> locales;
    std::optional<AssetStatus> english, german;
    bool requestDone = false;
    std::unique_ptr<AssetInstallationRequest> request;
    std::exception_ptr requestError;
    service->supportedLocales([&](std::vector<std::string> list) { locales = std::move(list); });
    service->assetStatus({ "en_US" }, [&](AssetStatus status) { english = status; });
    service->assetStatus({ "de_DE" }, [&](AssetStatus status) { german = status; });
    service->assetInstallationRequest(
        { "en_US" }, [&](std::unique_ptr<AssetInstallationRequest> r, std::exception_ptr e) {
            request = std::move(r);
            requestError = e;
            requestDone = true;
        });
    // Four independent answers are awaited together, so the test does not depend on the order in
    // which they arrive.
    ASSERT_TRUE(loop.pumpUntil([&] { return locales && english && german && requestDone; }));
    EXPECT_EQ(*locales, std::vector<std::string> { "en_US" });
    EXPECT_EQ(*english, AssetStatus::installed);
    EXPECT_EQ(*german, AssetStatus::unsupported);
    EXPECT_FALSE(request) << "installed data needs no installation";
    EXPECT_FALSE(requestError);
}

TEST(PocketSphinxSpeechService, otherLocalesAreUnsupportedAndCannotBeInstalled)
{
    PumpedLoop loop;
    auto service = makeService(loop);
    ASSERT_TRUE(service);
    // The list includes "en-US" because locale identifiers must match exactly: the installed model
    // is known as en_US, and the hyphenated form is refused like a foreign language.
    for (const char* locale : { "de-DE", "de_DE", "fr_FR", "en-US", "" }) {
        SCOPED_TRACE(locale);
        std::optional<AssetStatus> status;
        bool done = false;
        std::unique_ptr<AssetInstallationRequest> request;
        std::exception_ptr error;
        service->assetStatus({ locale }, [&](AssetStatus value) { status = value; });
        service->assetInstallationRequest(
            { locale }, [&](std::unique_ptr<AssetInstallationRequest> r, std::exception_ptr e) {
                request = std::move(r);
                error = e;
                done = true;
            });
        ASSERT_TRUE(loop.pumpUntil([&] { return status && done; }));
        EXPECT_EQ(*status, AssetStatus::unsupported);
        EXPECT_FALSE(request);
        ASSERT_TRUE(error);
        // Rethrowing is the way to look inside an exception_ptr. An exception of another type
        // would escape this handler and fail the test.
        try {
            std::rethrow_exception(error);
        } catch (const SpeechError& failure) {
            EXPECT_EQ(failure.kind(), SpeechError::Kind::unsupportedLocale);
        }
    }
}

TEST(PocketSphinxSpeechService, anEmptyModelFolderMeansNoSystemSpeech)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto root = folder.path();
    EXPECT_FALSE(SystemSpeech::isAvailable(root));
    EXPECT_FALSE(SystemSpeech::isAvailable(root / "missing"));
    // With the default root, availability must equal whether the backend was built, so a build
    // with the backend also needs the English model installed for this to pass.
    EXPECT_EQ(SystemSpeech::isAvailable(), SystemSpeech::isBackendBuilt());

    PumpedLoop loop;
    auto service = makeService(loop, root);
    ASSERT_TRUE(service);
    std::optional<std::vector<std::string>> locales;
    std::optional<AssetStatus> status;
    service->supportedLocales([&](std::vector<std::string> list) { locales = std::move(list); });
    service->assetStatus({ "en_US" }, [&](AssetStatus value) { status = value; });
    // An analyzer can be made even for a locale without a model. The lack shows later, as an empty
    // format and as an error given to the start completion.
    auto analyzer = service->makeAnalyzer({ "en_US" });
    bool formatDone = false;
    std::optional<AnalyzerAudioFormat> format;
    analyzer->bestAvailableAudioFormat([&](std::optional<AnalyzerAudioFormat> value) {
        format = value;
        formatDone = true;
    });
    Transcription transcription;
    startAnalyzer(*analyzer, std::make_shared<AnalyzerInputSequence>(), transcription);
    ASSERT_TRUE(loop.pumpUntil([&] { return locales && status && formatDone && transcription.started; }));
    EXPECT_TRUE(locales->empty());
    EXPECT_EQ(*status, AssetStatus::unsupported);
    EXPECT_FALSE(format);
    EXPECT_TRUE(transcription.startError);
    std::filesystem::remove_all(root);
}

TEST(PocketSphinxSpeechService, transcribesTheDictationFixtureUtteranceByUtterance)
{
    const auto samples = Tavrin::Testing::readWavFile(fixture).firstChannel();
    ASSERT_FALSE(samples.empty()) << fixture;
    PumpedLoop loop;
    auto service = makeService(loop);
    ASSERT_TRUE(service);
    auto analyzer = service->makeAnalyzer({ "en_US" });
    std::optional<AnalyzerAudioFormat> format;
    analyzer->bestAvailableAudioFormat([&](std::optional<AnalyzerAudioFormat> value) { format = value; });
    // The format is waited for before the feeding starts, because the samples are passed on as
    // they are in the file, without conversion.
    ASSERT_TRUE(loop.pumpUntil([&] { return format.has_value(); }));
    EXPECT_EQ(*format, (AnalyzerAudioFormat { 16000.0, 1, AnalyzerSampleType::int16 }));

    auto input = std::make_shared<AnalyzerInputSequence>();
    Transcription transcription;
    startAnalyzer(*analyzer, input, transcription);
    ASSERT_TRUE(loop.pumpUntil([&] { return transcription.started; }));
    ASSERT_FALSE(transcription.startError);

    // The feeding side runs off the main thread, as in the engine.
    std::thread feeder([&] {
        // Steps through the recording in fixed pieces. The end is clamped to the sample count, so
        // the last piece may be shorter.
        for (std::size_t at = 0; at < samples.size(); at += pieceSamples) {
            const auto end = std::min(samples.size(), at + pieceSamples);
            input->yield({ std::vector<std::int16_t>(samples.begin() + long(at), samples.begin() + long(end)) });
        }
        // The call is made on the feeder thread, but the plain bool is read by the pump on the
        // main thread. This relies on the completion being run by the loop.
        analyzer->finalizeAndFinishThroughEndOfInput([&](std::exception_ptr) { transcription.finalized = true; });
    });
    // The outcome is stored and the thread joined before asserting. A failed ASSERT returns from
    // the test, and destroying a thread that is still joinable would terminate the program.
    const bool finished = loop.pumpUntil([&] { return transcription.finalized; });
    feeder.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(transcription.ended) << "results end before finalisation completes";
    EXPECT_FALSE(transcription.endError);

    EXPECT_EQ(transcription.finalText(), "please call me tomorrow one two three four five good morning everyone");
    // Pointers into transcription.results stay valid because the vector no longer grows once the
    // results have ended.
    std::vector<const SpeechTranscriptionResult*> finals;
    // Reset at each final result, so a hypothesis from one utterance cannot count for the next.
    bool volatileSinceLastFinal = false;
    for (const auto& result : transcription.results) {
        if (!result.isFinal) {
            volatileSinceLastFinal = true;
            // Until the first final result the text must start without a space; after it,
            // hypotheses must start with one, which keeps the joined text correctly spaced.
            EXPECT_EQ(result.text().starts_with(' '), !finals.empty()) << "hypotheses after speech begin with a space";
            continue;
        }
        EXPECT_TRUE(volatileSinceLastFinal) << "a hypothesis precedes each final result";
        volatileSinceLastFinal = false;
        finals.push_back(&result);
    }
    ASSERT_EQ(finals.size(), 3u) << "one final result per utterance";
    // Word times count from the start of the input: they match where the fixture's speech is loud
    // (measured from its samples), so the 2 s silence reads as a long pause and the 0.4 s one does not.
    const double loud[3][2] = { { 0.82, 2.17 }, { 4.46, 5.86 }, { 6.60, 8.06 } };
    constexpr double tolerance = 0.15; // seconds; a frame offset would be far larger
    // By the table, the gap between the first two utterances is 4.46 - 2.17 = 2.29 s and between
    // the last two 6.60 - 5.86 = 0.74 s. The tolerance applies at both ends, so a measured gap can
    // differ by at most 0.30 s.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(*finals[i]->runs.front().audioTimeRange->start, loud[i][0], tolerance) << i;
        EXPECT_NEAR(*finals[i]->runs.back().audioTimeRange->end, loud[i][1], tolerance) << i;
    }
    for (const auto* result : finals) {
        ASSERT_TRUE(result->range);
        EXPECT_EQ(result->range->start, result->runs.front().audioTimeRange->start);
    }
}

TEST(PocketSphinxSpeechService, destroyingTheAnalyzerMidStreamDeliversNothingMore)
{
    const auto samples = Tavrin::Testing::readWavFile(fixture).firstChannel();
    PumpedLoop loop;
    auto service = makeService(loop);
    ASSERT_TRUE(service);
    auto analyzer = service->makeAnalyzer({ "en_US" });
    auto input = std::make_shared<AnalyzerInputSequence>();
    Transcription transcription;
    startAnalyzer(*analyzer, input, transcription);
    // Two seconds are 32000 samples. Speech starts at about 0.82 s, so this is enough for a first
    // hypothesis while the stream is still open.
    input->yield({ std::vector<std::int16_t>(samples.begin(), samples.begin() + 16000 * 2) });
    ASSERT_TRUE(loop.pumpUntil([&] { return !transcription.results.empty(); }));
    analyzer.reset();
    input->yield({ std::vector<std::int16_t>(samples.begin(), samples.end()) });
    EXPECT_TRUE(input->isCancelled()) << "the consumer's end drops further input";
    // Counted before the loop runs again, so a result that was already posted when the analyzer
    // went would show up as a difference below.
    const auto seen = transcription.results.size();
    service.reset(); // waits for the decoding thread
    // The condition never holds and the time limit is zero, so this gives callbacks already posted
    // a chance to run without waiting for new ones.
    loop.pumpUntil([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(transcription.results.size(), seen);
    EXPECT_FALSE(transcription.ended);
}

namespace {

// A short dictation (the fixture's first phrase, 3 s) on a fresh analyser; its final text.
std::string dictateFixture(PumpedLoop& loop, SpeechService& service, const std::string& locale)
{
    auto samples = Tavrin::Testing::readWavFile(fixture).firstChannel();
    // Keeps at most 48000 samples. The second utterance begins at about 4.46 s, so a 3 s cut holds
    // the first phrase and nothing of the next.
    samples.resize(std::min<std::size_t>(samples.size(), 16000 * 3));
    auto analyzer = service.makeAnalyzer({ locale });
    auto input = std::make_shared<AnalyzerInputSequence>();
    Transcription transcription;
    startAnalyzer(*analyzer, input, transcription);
    // Queues the whole dictation before the loop is pumped, so input arrives without waiting for
    // the start completion. 48000 samples make 17 pieces of 2730 and a last one of 1590.
    for (std::size_t at = 0; at < samples.size(); at += pieceSamples) {
        const auto end = std::min(samples.size(), at + pieceSamples);
        input->yield({ std::vector<std::int16_t>(samples.begin() + long(at), samples.begin() + long(end)) });
    }
    analyzer->finalizeAndFinishThroughEndOfInput([&](std::exception_ptr) { transcription.finalized = true; });
    // Waiting here also keeps the local transcription alive until the last callback has used it.
    EXPECT_TRUE(loop.pumpUntil([&] { return transcription.finalized; }));
    EXPECT_FALSE(transcription.startError);
    return transcription.finalText();
}

// A model root whose language folders all point at the installed English model.
std::filesystem::path rootWithLanguages(
    const Tavrin::Testing::TemporaryFolder& folder, std::initializer_list<const char*> languages)
{
    const std::filesystem::path english = SystemSpeech::defaultModelRoot() / "en-us";
    for (const char* language : languages) {
        const std::filesystem::path dir = folder.path() / language;
        std::filesystem::create_directories(dir);
        // The link takes the language's own name, as the scan expects: en-gb/en-gb leads to the
        // English acoustic model. The locales thus differ while the recognised words stay the
        // same.
        std::filesystem::create_directory_symlink(english / "en-us", dir / language);
        std::filesystem::create_symlink(english / "en-us.lm.bin", dir / (std::string(language) + ".lm.bin"));
        std::filesystem::create_symlink(english / "cmudict-en-us.dict", dir / (std::string(language) + ".dict"));
    }
    // Returns just the path. The TemporaryFolder still owns the files, so the caller keeps it
    // alive while the service uses the root.
    return folder.path();
}

} // namespace

TEST(PocketSphinxSpeechService, theModelStaysLoadedBetweenDictationsOfOneLanguage)
{
    Tavrin::Testing::TemporaryFolder folder;
    PumpedLoop loop;
    auto service = makeService(loop, rootWithLanguages(folder, { "en-us", "en-gb" }));
    ASSERT_TRUE(service);
    // The load counter belongs to the concrete class. A cast to a reference throws std::bad_cast
    // if the service is of another type, so there is no null to check.
    auto& pocketSphinx = dynamic_cast<PocketSphinxSpeechService&>(*service);
    const std::string expected = "please call me tomorrow";

    struct Step {
        const char* locale;
        std::size_t loadsAfter;
    };
    // Each dictation starts a fresh stream: the same words, times from zero, no leading space.
    const Step steps[] = { { "en_US", 1 }, { "en_US", 1 }, { "en_GB", 2 }, { "en_US", 3 } };
    // One model is kept at a time. The second en_US dictation reuses the first load, en_GB
    // replaces it (2), and going back to en_US must load again (3).
    for (const Step& step : steps) {
        EXPECT_EQ(dictateFixture(loop, *service, step.locale), expected) << step.locale;
        EXPECT_EQ(pocketSphinx.modelLoads(), step.loadsAfter) << step.locale;
    }

    // The last dictation was en_US, so without this release the next one would reuse the model and
    // the count would stay at 3.
    pocketSphinx.releaseResidentModel();
    EXPECT_EQ(dictateFixture(loop, *service, "en_US"), expected);
    EXPECT_EQ(pocketSphinx.modelLoads(), 4u);
}
