// The streaming engine over a scripted speech service, in virtual time: locales, speech data, status
// lines, feeding, cumulative results and the consumer walking away.
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Speech/Fakes/FakeSpeechService.h"
#include "Platform/Speech/SpeechError.h"
#include "TavrinMac/Engines/AnalyzerInputConverter.h"
#include "TavrinMac/Engines/EngineDownloadError.h"

#include "Support/AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace TavrinMac;
using Platform::Async::ChannelSender;
using Platform::Async::ChannelTermination;
using Platform::Async::ManualLoop;
using Platform::Async::Task;
using Platform::Async::TaskHandle;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;
using Platform::Locale::Locale;
using Platform::Speech::AnalyzerAudioFormat;
using Platform::Speech::AssetStatus;
using Platform::Speech::AudioTimeRange;
using Platform::Speech::FakeSpeechAnalyzer;
using Platform::Speech::FakeSpeechService;
using Platform::Speech::SpeechTranscriptionResult;

namespace {

const std::string unsupported = "This language isn't supported by the on-device speech recognizer.";
const std::string settingUp = "Speech recognition is being set up. Please try again in a moment.";

TranscriptionResult statusLine(std::string text) { return { std::move(text), false, true }; }

SpeechTranscriptionResult spoken(std::string text, bool isFinal, std::optional<AudioTimeRange> range = std::nullopt)
{
    SpeechTranscriptionResult result;
    result.runs.push_back({ std::move(text), range });
    result.range = range;
    result.isFinal = isFinal;
    return result;
}

SharedAudioPCMBuffer buffer(const AudioFormat& format, AudioPCMBuffer::FrameCount frames, float value = 0.25f)
{
    auto made = AudioPCMBuffer::create(format, frames);
    made->setFrameLength(frames);
    for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel) {
        if (made->hasFloatData()) {
            for (float& sample : made->floatChannel(channel))
                sample = value;
        }
    }
    if (made->hasInt16Data() && format.isInterleaved()) {
        for (auto& sample : made->interleavedInt16())
            sample = std::int16_t(value * 32767);
    }
    return made;
}

// One engine over a fake service, a capture channel and a consumer that keeps every result.
struct Rig {
    ManualLoop loop;
    ManualLoop feeding; // stands in for the background executor; drained by pump()
    std::shared_ptr<FakeSpeechService> service = std::make_shared<FakeSpeechService>(loop);
    bool paragraphs = true;
    int paragraphReads = 0;
    std::shared_ptr<AppleSpeechAnalyzerEngine> engine
        = std::make_shared<AppleSpeechAnalyzerEngine>(loop, service, feeding, [this] {
              ++paragraphReads;
              return paragraphs;
          });

    ChannelSender<SharedAudioPCMBuffer> capture;
    std::optional<ChannelTermination> captureEnded;
    std::vector<TranscriptionResult> results;
    bool resultsEnded = false;
    TaskHandle consumer;

    Rig()
    {
        service->setSupportedLocales({ "en_US", "en_GB", "fr_FR" });
        for (const char* locale : { "en_US", "en_GB", "fr_FR" })
            service->setInstallation(locale, { AssetStatus::installed, false, nullptr, nullptr });
    }

    // Lets every task run to its end, so that no suspended frame outlives the loops.
    ~Rig()
    {
        capture.finish();
        pump();
    }

    static Task<void> consume(TranscriptionResultStream stream, Rig* rig)
    {
        for (;;) {
            auto result = co_await Platform::Async::next(stream);
            if (!result)
                break;
            rig->results.push_back(std::move(*result));
        }
        rig->resultsEnded = true;
    }

    void start(const char* locale = "en_US", AudioFormat format = AudioFormat::standard(48000, 2))
    {
        auto channel = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
        capture = channel.sender;
        capture.setOnTermination([this](ChannelTermination how) { captureEnded = how; });
        auto stream = engine->transcribe(std::move(channel.receiver), format, Locale(locale));
        consumer = Platform::Async::startTask(loop, consume(std::move(stream), this));
        pump();
    }

    void pump()
    {
        while (loop.runUntilIdle() + feeding.runUntilIdle() > 0) { }
    }

    std::shared_ptr<FakeSpeechAnalyzer::Probe> probe() const
    {
        return service->analyzers().empty() ? nullptr : service->analyzers().back();
    }

    void emit(SpeechTranscriptionResult result)
    {
        probe()->emit(std::move(result));
        pump();
    }

    void endCapture()
    {
        capture.finish();
        capture = {};
        pump();
    }
};

} // namespace

TEST(AppleSpeechAnalyzerEngine, isTheStreamingSystemEngine)
{
    Rig rig;
    EXPECT_EQ(rig.engine->id(), EngineID::appleSpeechAnalyzer);
    EXPECT_EQ(rig.engine->mode(), EngineTranscriptionMode::streaming);
    EXPECT_TRUE(rig.engine->supportedLocales.empty());
}

TEST(AppleSpeechAnalyzerEngine, resolvesTheExactLocaleElseTheFirstOfTheSameLanguage)
{
    struct Case {
        const char* requested;
        const char* resolved;
    };
    for (const Case& c : { Case { "en_GB", "en_GB" }, Case { "en_AU", "en_US" }, Case { "en", "en_US" },
             Case { "fr_CA", "fr_FR" }, Case { "de_DE", "de_DE" }, Case { "", "" } }) {
        SCOPED_TRACE(c.requested);
        Rig rig;
        auto started
            = Tavrin::Testing::startCapturing(rig.loop, rig.engine->resolveSupportedLocale(Locale(c.requested)));
        rig.pump();
        ASSERT_TRUE(started.outcome->value);
        EXPECT_EQ(started.outcome->value->identifier(), c.resolved);
    }
}

TEST(AppleSpeechAnalyzerEngine, transcribesWithTheResolvedLocaleAndTimeRanges)
{
    Rig rig;
    rig.start("en_AU");
    ASSERT_TRUE(rig.probe());
    EXPECT_EQ(rig.probe()->options.locale, "en_US");
    EXPECT_TRUE(rig.probe()->options.reportsVolatileResults);
    EXPECT_TRUE(rig.probe()->options.reportsAudioTimeRanges);
    EXPECT_TRUE(rig.probe()->started);
    EXPECT_TRUE(rig.results.empty()) << "installed speech data needs no status";
    EXPECT_EQ(rig.service->calls(),
        (std::vector<std::string> {
            "supportedLocales", "supportedLocales", "assetStatus en_US", "makeAnalyzer en_US" }));
}

TEST(AppleSpeechAnalyzerEngine, troubleBeforeRecognitionShowsOneStatusAndKeepsItUntilCaptureEnds)
{
    struct Case {
        const char* name;
        const char* locale;
        std::function<void(Rig&)> script;
        std::string status;
    };
    const auto network
        = std::make_exception_ptr(Platform::Http::UrlError(Platform::Http::UrlError::Code::timedOut, "timed out"));
    const std::vector<Case> cases {
        { "language not supported at all", "de_DE", [](Rig&) {}, unsupported },
        { "speech data reported unsupported", "fr_FR",
            [](Rig& rig) {
                rig.service->setInstallation("fr_FR", { AssetStatus::unsupported, false, nullptr, nullptr });
            },
            unsupported },
        { "installation request fails", "fr_FR",
            [network](Rig& rig) {
                rig.service->setInstallation("fr_FR", { AssetStatus::supported, true, network, nullptr });
            },
            "Download failed. Check your internet connection and try again." },
        { "no audio format yet", "en_US",
            [](Rig& rig) {
                rig.service->setAnalyzerScript([](FakeSpeechAnalyzer::Probe& probe) { probe.audioFormat.reset(); });
            },
            settingUp },
        { "the analyser does not start", "en_US",
            [](Rig& rig) {
                rig.service->setAnalyzerScript([](FakeSpeechAnalyzer::Probe& probe) {
                    probe.startError = std::make_exception_ptr(Platform::Speech::SpeechError(
                        Platform::Speech::SpeechError::Kind::startFailed, "The speech model could not be loaded."));
                });
            },
            "Download failed: The speech model could not be loaded." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.script(rig);
        rig.start(c.locale);
        EXPECT_EQ(rig.results, (std::vector<TranscriptionResult> { statusLine(c.status) }));
        rig.capture.yield(buffer(AudioFormat::standard(48000, 2), 512));
        rig.pump();
        EXPECT_FALSE(rig.resultsEnded) << "the status stays up while capture goes on";
        EXPECT_FALSE(rig.captureEnded);
        rig.endCapture();
        EXPECT_TRUE(rig.resultsEnded);
        EXPECT_EQ(rig.results.size(), 1u);
        EXPECT_EQ(rig.captureEnded, ChannelTermination::finished) << "every captured buffer was taken";
        if (auto probe = rig.probe()) {
            EXPECT_TRUE(probe->receivedInput().empty());
        }
    }
}

TEST(AppleSpeechAnalyzerEngine, aDownloadShowsItsStatusThenAnEmptyResult)
{
    Rig rig;
    rig.service->setInstallation("fr_FR", { AssetStatus::supported, true, nullptr, nullptr });
    rig.start("fr_FR");
    EXPECT_EQ(rig.results,
        (std::vector<TranscriptionResult> {
            statusLine("Downloading speech data for French (France)…"), TranscriptionResult {} }));
    EXPECT_TRUE(rig.probe() && rig.probe()->started);

    // Nothing to install: no status at all.
    Rig plain;
    plain.service->setInstallation("fr_FR", { AssetStatus::downloading, false, nullptr, nullptr });
    plain.start("fr_FR");
    EXPECT_TRUE(plain.results.empty());
    EXPECT_TRUE(plain.probe() && plain.probe()->started);
}

TEST(AppleSpeechAnalyzerEngine, prepareInstallsSpeechDataOrThrowsTheDownloadError)
{
    struct Case {
        const char* name;
        const char* locale;
        FakeSpeechService::Installation installation;
        std::optional<EngineDownloadError> error;
        std::vector<std::string> calls;
    };
    const auto offline = std::make_exception_ptr(std::runtime_error("The computer is OFFLINE."));
    const auto disk = std::make_exception_ptr(std::runtime_error("disk full"));
    const std::vector<Case> cases {
        { "installed", "fr_FR", { AssetStatus::installed, false, nullptr, nullptr }, std::nullopt,
            { "supportedLocales", "supportedLocales", "assetStatus fr_FR" } },
        { "installs", "fr_CA", { AssetStatus::supported, true, nullptr, nullptr }, std::nullopt,
            { "supportedLocales", "supportedLocales", "assetStatus fr_FR", "installationRequest fr_FR",
                "downloadAndInstall fr_FR" } },
        { "offline", "fr_FR", { AssetStatus::supported, true, nullptr, offline }, EngineDownloadError::network(),
            { "supportedLocales", "supportedLocales", "assetStatus fr_FR", "installationRequest fr_FR",
                "downloadAndInstall fr_FR" } },
        { "other failure", "fr_FR", { AssetStatus::downloading, true, disk, nullptr },
            EngineDownloadError::unknown("disk full"),
            { "supportedLocales", "supportedLocales", "assetStatus fr_FR", "installationRequest fr_FR" } },
        { "unsupported data", "fr_FR", { AssetStatus::unsupported, true, nullptr, nullptr },
            EngineDownloadError::unsupportedLocale("fr_FR"),
            { "supportedLocales", "supportedLocales", "assetStatus fr_FR" } },
        { "unknown language", "de_AT", {}, EngineDownloadError::unsupportedLocale("de_AT"),
            { "supportedLocales", "supportedLocales" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.service->setInstallation("fr_FR", c.installation);
        auto started = Tavrin::Testing::startCapturing(rig.loop, rig.engine->prepare(Locale(c.locale)));
        rig.pump();
        ASSERT_TRUE(started.outcome->done);
        EXPECT_EQ(rig.service->calls(), c.calls);
        if (!c.error) {
            EXPECT_FALSE(started.outcome->error);
            continue;
        }
        try {
            std::rethrow_exception(started.outcome->error);
        } catch (const EngineDownloadError& error) {
            EXPECT_EQ(error, *c.error);
            EXPECT_EQ(std::string(error.what()), c.error->description());
        } catch (...) {
            ADD_FAILURE() << "not an EngineDownloadError";
        }
    }
}

TEST(AppleSpeechAnalyzerEngine, deliversCumulativeResultsAndEndsAfterCaptureEnds)
{
    Rig rig;
    rig.paragraphs = false;
    rig.service->setAnalyzerScript(
        [](FakeSpeechAnalyzer::Probe& probe) { probe.resultsOnFinalize = { spoken(" good morning", true) }; });
    rig.start();
    rig.emit(spoken("please", false));
    rig.emit(spoken("please call me", true));
    rig.emit(spoken(" one", false));
    rig.emit(spoken(" one two", true));
    EXPECT_FALSE(rig.resultsEnded);
    rig.endCapture();
    EXPECT_EQ(rig.results,
        (std::vector<TranscriptionResult> {
            { "please", false, false },
            { "please call me", true, false },
            { "please call me one", false, false },
            { "please call me one two", true, false },
            { "please call me one two good morning", true, false },
        }));
    EXPECT_TRUE(rig.resultsEnded);
    EXPECT_EQ(rig.probe()->finalizeCount, 1);
    EXPECT_TRUE(rig.probe()->inputFinished());
    EXPECT_EQ(rig.paragraphReads, 1) << "the setting is read once, when recognition starts";
    EXPECT_TRUE(rig.probe()->destroyed) << "the analyser goes with its transcription";
}

TEST(AppleSpeechAnalyzerEngine, startsAParagraphAfterALongPauseOnlyWhenTheUserWantsIt)
{
    for (bool paragraphs : { true, false }) {
        SCOPED_TRACE(paragraphs);
        Rig rig;
        rig.paragraphs = paragraphs;
        rig.start();
        rig.emit(spoken("First sentence.", true, AudioTimeRange { 0.0, 1.0 }));
        rig.emit(spoken(" Second", false));
        rig.emit(spoken(" Second sentence.", true, AudioTimeRange { 3.5, 4.5 }));
        rig.emit(spoken(" Third.", true, AudioTimeRange { 5.5, 6.0 }));
        ASSERT_EQ(rig.results.size(), 4u);
        EXPECT_EQ(rig.results[1].text, "First sentence. Second") << "hypotheses are never separated";
        EXPECT_EQ(rig.results[3].text,
            paragraphs ? "First sentence.\n\nSecond sentence. Third." : "First sentence. Second sentence. Third.");
    }
}

TEST(AppleSpeechAnalyzerEngine, feedsCapturedBuffersInTheAnalysersFormatOffTheMainLoop)
{
    const AudioFormat analyzerFormat = *AnalyzerInputConverter::bufferFormat(AnalyzerAudioFormat {});
    {
        SCOPED_TRACE("already in the analyser's format: passed through");
        Rig rig;
        rig.start("en_US", analyzerFormat);
        rig.capture.yield(buffer(analyzerFormat, 1600, 0.5f));
        rig.loop.runUntilIdle();
        EXPECT_TRUE(rig.probe()->receivedInput().empty()) << "feeding waits for the background executor";
        rig.pump();
        ASSERT_EQ(rig.probe()->receivedInput().size(), 1u);
        EXPECT_EQ(rig.probe()->receivedInput()[0].samples, std::vector<std::int16_t>(1600, std::int16_t(0.5f * 32767)));
    }
    {
        SCOPED_TRACE("48 kHz stereo float: converted to 16 kHz mono 16-bit");
        Rig rig;
        const AudioFormat captured = AudioFormat::standard(48000, 2);
        rig.start("en_US", captured);
        for (int i = 0; i < 4; ++i)
            rig.capture.yield(buffer(captured, 8192, 0.5f));
        rig.capture.yield(buffer(captured, 0));
        rig.pump();
        // Taken before the end: the analyser drops what it has not read when it goes.
        const std::vector<Platform::Speech::AnalyzerInput> pieces = rig.probe()->receivedInput();
        rig.endCapture();
        ASSERT_EQ(pieces.size(), 5u);
        std::size_t total = 0;
        for (const auto& piece : pieces) {
            EXPECT_LE(piece.samples.size(), 8192u / 3) << "never more than the capacity asked for";
            total += piece.samples.size();
        }
        EXPECT_TRUE(pieces[4].samples.empty() || pieces[4].samples.size() <= 1u);
        EXPECT_GT(total, 4u * 8192 / 3 - 200) << "the resampler holds back at most its latency";
        EXPECT_NEAR(pieces[2].samples[1000], 0.5 * 32767, 40) << "a steady level stays steady";
        EXPECT_TRUE(rig.probe()->inputFinished());
    }
}

TEST(AppleSpeechAnalyzerEngine, outputCapacityIsTheRateRatioTimesTheLengthAtLeastOneFrame)
{
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(16000, 8192, 48000), 2730u);
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(16000, 0, 48000), 1u);
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(16000, 1, 48000), 1u);
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(16000, 441, 44100), 160u);
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(16000, 100, 0), std::nullopt) << "a rate of 0 makes no buffer";
    EXPECT_EQ(AnalyzerInputConverter::outputCapacity(4.0e9, 0xFFFFFFFFu, 8000), std::nullopt) << "beyond 32 bits";

    // A converter that cannot be made (the rate ratio is out of the resampler's range): pass through.
    const auto odd
        = *AudioFormat::make(Platform::Audio::CommonFormat::float32, 1.0, 1, Platform::Audio::ChannelLayout::planar);
    AnalyzerInputConverter passing(odd, AnalyzerAudioFormat {});
    EXPECT_FALSE(passing.hasConverter());
    auto piece = passing.convert(*buffer(odd, 3, -2.0f));
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->samples, (std::vector<std::int16_t> { -32767, -32767, -32767 }));
}

TEST(AppleSpeechAnalyzerEngine, abandoningTheResultStreamStopsBothTasksAndFinalisesTheAnalyser)
{
    Rig rig;
    rig.start();
    rig.emit(spoken("hello", false));
    ASSERT_EQ(rig.results.size(), 1u);
    rig.capture.yield(buffer(AudioFormat::standard(48000, 2), 8192));
    rig.pump();

    rig.consumer.cancel(); // the consumer walks away while speech is still being recognised
    rig.pump();
    EXPECT_EQ(rig.probe()->finalizeCount, 1) << "the feeding task finalises the analyser";
    EXPECT_TRUE(rig.probe()->inputFinished());
    EXPECT_EQ(rig.captureEnded, ChannelTermination::cancelled) << "the capture hears that nobody listens";
    EXPECT_FALSE(rig.capture.yield(buffer(AudioFormat::standard(48000, 2), 8192)));
    EXPECT_TRUE(rig.probe()->destroyed);

    // Late results reach nobody.
    rig.probe()->emit(spoken("hello world", true));
    rig.pump();
    EXPECT_EQ(rig.results.size(), 1u);
}

TEST(AppleSpeechAnalyzerEngine, abandoningTheResultStreamDuringAStatusLineReleasesTheCapture)
{
    Rig rig;
    rig.start("de_DE");
    ASSERT_EQ(rig.results, (std::vector<TranscriptionResult> { statusLine(unsupported) }));
    rig.consumer.cancel();
    rig.pump();
    EXPECT_EQ(rig.captureEnded, ChannelTermination::cancelled) << "draining stops with the consumer";
}

TEST(AppleSpeechAnalyzerEngine, aFailingRecogniserEndsTheResultsWithoutAStatus)
{
    Rig rig;
    rig.start();
    rig.emit(spoken("hello", true));
    rig.probe()->endResults(std::make_exception_ptr(
        Platform::Speech::SpeechError(Platform::Speech::SpeechError::Kind::recognitionFailed, "failed")));
    rig.pump();
    EXPECT_TRUE(rig.resultsEnded);
    EXPECT_EQ(rig.results, (std::vector<TranscriptionResult> { { "hello", true, false } }));
    EXPECT_EQ(rig.captureEnded, ChannelTermination::cancelled) << "feeding was cancelled with the results";
    EXPECT_EQ(rig.probe()->finalizeCount, 1);
}

TEST(AppleSpeechAnalyzerEngine, shutdownCanAwaitTheReleaseOfTheLastAnalyser)
{
    Rig rig;
    auto idle = Tavrin::Testing::startCapturing(rig.loop, rig.engine->analyzersReleased());
    rig.pump();
    EXPECT_TRUE(idle.outcome->done) << "no analyser: at once";

    rig.start();
    rig.emit(spoken("hello", false));
    auto released = Tavrin::Testing::startCapturing(rig.loop, rig.engine->analyzersReleased());
    rig.pump();
    EXPECT_FALSE(released.outcome->done) << "the analyser is still listening";

    rig.endCapture();
    EXPECT_TRUE(rig.resultsEnded);
    EXPECT_TRUE(rig.probe()->destroyed);
    EXPECT_TRUE(released.outcome->done) << "completes with the analyser's release";
}
