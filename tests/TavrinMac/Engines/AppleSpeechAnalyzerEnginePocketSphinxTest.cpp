// The streaming engine on the real system recogniser (pocketsphinx with Debian's English model): the
// dictation fixture fed as a desktop microphone delivers it, languages without a model, no model.
#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"

#include "Platform/Async/ThreadLoop.h"
#include "Platform/Speech/SpeechService.h"
#include "Platform/Speech/SystemSpeech.h"
#include "TavrinMac/Engines/EngineDownloadError.h"

#include "Support/AsyncTestSupport.h"
#include "Support/PumpedLoop.h"

#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace TavrinMac;
using Platform::Async::ChannelSender;
using Platform::Async::Task;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::SharedAudioPCMBuffer;
using Platform::Locale::Locale;
using namespace Platform::Speech;
using Tavrin::Testing::PumpedLoop;

namespace {

const std::string fixture = std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/speech/dictation-48k-stereo.wav";
const std::string reference = "please call me tomorrow one two three four five good morning everyone";
constexpr AudioPCMBuffer::FrameCount captureFrames = 8192;

using Wav = Tavrin::Testing::WavFile;
using Tavrin::Testing::readWavFile;

// Capture-sized float planar buffers, as the microphone capture yields them.
std::vector<SharedAudioPCMBuffer> captureBuffers(const Wav& wav)
{
    const AudioFormat format = AudioFormat::standard(wav.sampleRate, std::uint32_t(wav.channels));
    const std::size_t frames = wav.samples.size() / std::size_t(wav.channels);
    std::vector<SharedAudioPCMBuffer> buffers;
    for (std::size_t at = 0; at < frames; at += captureFrames) {
        const auto length = AudioPCMBuffer::FrameCount(std::min<std::size_t>(captureFrames, frames - at));
        auto buffer = AudioPCMBuffer::create(format, captureFrames);
        buffer->setFrameLength(length);
        for (int channel = 0; channel < wav.channels; ++channel) {
            auto samples = buffer->floatChannel(std::uint32_t(channel));
            for (std::size_t frame = 0; frame < length; ++frame)
                samples[frame]
                    = float(wav.samples[(at + frame) * std::size_t(wav.channels) + std::size_t(channel)]) / 32768.0f;
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

// Passes everything to the real service and tells when each analyser is gone and on which thread.
class ObservedSpeechService final : public SpeechService {
public:
    ObservedSpeechService(PumpedLoop& loop, std::unique_ptr<SpeechService> inner)
        : m_loop(loop)
        , m_inner(std::move(inner))
    {
    }

    int analyzersAlive = 0;
    bool destroyedOffMain = false;

    void supportedLocales(std::function<void(std::vector<std::string>)> completion) override
    {
        m_inner->supportedLocales(std::move(completion));
    }
    void assetStatus(const TranscriberOptions& options, std::function<void(AssetStatus)> completion) override
    {
        m_inner->assetStatus(options, std::move(completion));
    }
    void assetInstallationRequest(const TranscriberOptions& options, InstallationRequestCompletion completion) override
    {
        m_inner->assetInstallationRequest(options, std::move(completion));
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberOptions& options) override
    {
        ++analyzersAlive;
        return std::make_unique<Observed>(*this, m_inner->makeAnalyzer(options));
    }

private:
    class Observed final : public SpeechAnalyzer {
    public:
        Observed(ObservedSpeechService& service, std::unique_ptr<SpeechAnalyzer> inner)
            : m_service(service)
            , m_inner(std::move(inner))
        {
        }
        ~Observed() override
        {
            if (!m_service.m_loop.isMainThread())
                m_service.destroyedOffMain = true;
            m_inner.reset();
            --m_service.analyzersAlive;
        }
        void bestAvailableAudioFormat(std::function<void(std::optional<AnalyzerAudioFormat>)> completion) override
        {
            m_inner->bestAvailableAudioFormat(std::move(completion));
        }
        void start(std::shared_ptr<AnalyzerInputSequence> input, TranscriberResultHandlers handlers,
            std::function<void(std::exception_ptr)> completion) override
        {
            m_inner->start(std::move(input), std::move(handlers), std::move(completion));
        }
        void finalizeAndFinishThroughEndOfInput(std::function<void(std::exception_ptr)> completion) override
        {
            m_inner->finalizeAndFinishThroughEndOfInput(std::move(completion));
        }

    private:
        ObservedSpeechService& m_service;
        std::unique_ptr<SpeechAnalyzer> m_inner;
    };

    PumpedLoop& m_loop;
    std::unique_ptr<SpeechService> m_inner;
};

struct Collected {
    std::vector<TranscriptionResult> results;
    bool ended = false;
};

Task<void> collect(TranscriptionResultStream stream, Collected* out)
{
    for (;;) {
        auto result = co_await Platform::Async::next(stream);
        if (!result)
            break;
        out->results.push_back(std::move(*result));
    }
    out->ended = true;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    return { std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>() };
}

// One dictation through the engine: the capture thread yields every buffer as fast as it can.
struct Dictation {
    explicit Dictation(std::filesystem::path modelRoot = SystemSpeech::defaultModelRoot())
    {
        feeding.start("test.speech.feed");
        auto inner = SystemSpeech::makeService(loop, std::move(modelRoot));
        if (!inner)
            ADD_FAILURE() << "the pocketsphinx backend was not built (install libpocketsphinx-dev)";
        else
            service = std::make_shared<ObservedSpeechService>(loop, std::move(inner));
    }
    ~Dictation()
    {
        if (capture.joinable())
            capture.join();
    }

    // Runs the whole dictation; false when the rig hung.
    bool run(const char* locale, bool paragraphs, std::vector<SharedAudioPCMBuffer> buffers, AudioFormat format)
    {
        AppleSpeechAnalyzerEngine engine(loop, service, feeding, [paragraphs] { return paragraphs; });
        auto channel = Platform::Async::makeChannel<SharedAudioPCMBuffer>();
        auto stream = engine.transcribe(std::move(channel.receiver), format, Locale(locale));
        Platform::Async::startTask(loop, collect(std::move(stream), &collected));
        capture = std::thread([sender = std::move(channel.sender), buffers = std::move(buffers)] {
            for (const auto& buffer : buffers)
                sender.yield(buffer);
            sender.finish();
        });
        return loop.pumpUntil([this] { return collected.ended && service->analyzersAlive == 0; });
    }

    PumpedLoop loop;
    Platform::Async::ThreadLoop feeding;
    std::shared_ptr<ObservedSpeechService> service;
    Collected collected;
    std::thread capture;
};

} // namespace

TEST(AppleSpeechAnalyzerEnginePocketSphinx, transcribesTheDictationFromStereoCaptureBuffers)
{
    ASSERT_TRUE(SystemSpeech::isAvailable()) << "pocketsphinx-en-us is not installed";
    const Wav wav = readWavFile(fixture);
    ASSERT_EQ(wav.sampleRate, 48000) << fixture;
    ASSERT_EQ(wav.channels, 2);

    // The fixture pauses 2.0 s after "tomorrow", 0.4 s after "five".
    for (bool paragraphs : { false, true }) {
        SCOPED_TRACE(paragraphs ? "paragraph breaks on" : "paragraph breaks off");
        Dictation dictation;
        ASSERT_TRUE(dictation.service);
        ASSERT_TRUE(dictation.run("en_US", paragraphs, captureBuffers(wav), AudioFormat::standard(48000, 2)));
        EXPECT_FALSE(dictation.service->destroyedOffMain) << "the analyser is released on the main thread";

        const auto& results = dictation.collected.results;
        ASSERT_FALSE(results.empty());
        std::string finalized;
        bool volatileBeforeFirstFinal = false;
        for (const TranscriptionResult& result : results) {
            EXPECT_FALSE(result.isStatus) << "English is installed: no status line";
            if (!result.isFinal) {
                volatileBeforeFirstFinal = volatileBeforeFirstFinal || finalized.empty();
                EXPECT_TRUE(result.text.starts_with(finalized)) << "a hypothesis follows all finalised text";
                continue;
            }
            EXPECT_TRUE(result.text.starts_with(finalized)) << "each final carries every earlier final";
            EXPECT_GT(result.text.size(), finalized.size());
            finalized = result.text;
        }
        EXPECT_TRUE(volatileBeforeFirstFinal);
        EXPECT_EQ(words(finalized), words(reference));
        if (paragraphs)
            EXPECT_EQ(finalized, "please call me tomorrow\n\none two three four five good morning everyone");
        else
            EXPECT_EQ(finalized, reference);
    }
}

TEST(AppleSpeechAnalyzerEnginePocketSphinx, aLanguageWithoutAModelShowsTheUnsupportedStatusUntilCaptureEnds)
{
    Tavrin::Testing::TemporaryFolder folder;
    const auto emptyRoot = folder.path();
    EXPECT_FALSE(SystemSpeech::isAvailable(emptyRoot));

    const Wav wav = readWavFile(fixture);
    auto buffers = captureBuffers(wav);
    buffers.resize(std::min<std::size_t>(buffers.size(), 8));
    struct Case {
        const char* name;
        std::filesystem::path root;
        const char* locale;
    };
    for (const Case& c : { Case { "German with the English model", SystemSpeech::defaultModelRoot(), "de_DE" },
             Case { "English without any model", emptyRoot, "en_US" } }) {
        SCOPED_TRACE(c.name);
        Dictation dictation(c.root);
        ASSERT_TRUE(dictation.service);
        ASSERT_TRUE(dictation.run(c.locale, true, buffers, AudioFormat::standard(48000, 2)));
        EXPECT_EQ(dictation.collected.results,
            (std::vector<TranscriptionResult> {
                { "This language isn't supported by the on-device speech recognizer.", false, true } }));

        AppleSpeechAnalyzerEngine engine(dictation.loop, dictation.service, dictation.feeding, [] { return true; });
        auto prepared = Tavrin::Testing::startCapturing(dictation.loop, engine.prepare(Locale(c.locale)));
        ASSERT_TRUE(dictation.loop.pumpUntil([&] { return prepared.outcome->done; }));
        std::optional<EngineDownloadError> failure;
        try {
            std::rethrow_exception(prepared.outcome->error);
        } catch (const EngineDownloadError& error) {
            failure = error;
        } catch (...) {
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, EngineDownloadError::unsupportedLocale(c.locale));
    }
    std::filesystem::remove_all(emptyRoot);
}
