// SortformerDiarizer installed the way a user installs it: the loopback hub serves the publisher's
// repository with the tiny random archive under the real archive's name; fromPretrained downloads,
// converts, loads and diarizes a recording, a later start makes no request, and an archive that cannot be
// converted fails clearly with nothing installed.
#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "SpeechVAD/DiarizationFixtures.h"

#include "Support/AsyncTestSupport.h"
#include "Support/Files.h"
#include "Support/LoopbackHub.h"
#include "Support/ScopedModelCache.h"
#include "Support/SlaneyFilterbank.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace SpeechVAD;
namespace fs = std::filesystem;

namespace {

const std::string sortformerPublisher = "nvidia/diar_streaming_sortformer_4spk-v2";
const std::string sortformerArchive = "diar_streaming_sortformer_4spk-v2.nemo";

std::string tinySortformerArchive()
{
    return Tavrin::Testing::fileText(Tavrin::Testing::testDataDir() / "fixtures/sortformer/tiny.nemo");
}

// TMPDIR pointed at an empty folder for one test, to show that nothing is written there.
class ScopedTemporaryDirectory {
public:
    ScopedTemporaryDirectory()
    {
        if (const char* previous = std::getenv("TMPDIR"))
            m_previous = previous;
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    ~ScopedTemporaryDirectory()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    const fs::path& path() const { return m_folder.path(); }

private:
    Tavrin::Testing::TemporaryFolder m_folder;
    std::optional<std::string> m_previous;
};

class SortformerInstallTest : public testing::Test {
protected:
    using Started = Tavrin::Testing::Started<std::shared_ptr<SortformerDiarizer>>;

    Started install()
    {
        reports.clear();
        auto started = Tavrin::Testing::startCapturing(loop,
            SortformerDiarizer::fromPretrained(
                queue, SortformerDiarizer::defaultModelId(),
                [this](double fraction, const std::string& status) { reports.emplace_back(fraction, status); },
                hub.endpoint()));
        Tavrin::Testing::runToEnd(loop, queue, started);
        return started;
    }

    int requests() const
    {
        return hub.hits(Tavrin::Testing::LoopbackHub::listingPath(sortformerPublisher))
            + hub.hits(Tavrin::Testing::LoopbackHub::filePath(sortformerPublisher, sortformerArchive));
    }

    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    std::vector<std::pair<double, std::string>> reports;
};

} // namespace

TEST_F(SortformerInstallTest, thePublishedArchiveIsDownloadedConvertedAndDiarizesARecordingThenStartsWithoutARequest)
{
    hub.addFile(sortformerPublisher, sortformerArchive, tinySortformerArchive());
    auto installed = install();
    ASSERT_TRUE(installed.outcome->done);
    ASSERT_FALSE(installed.outcome->error) << AudioCommon::AudioModelError::describe(installed.outcome->error);
    const std::shared_ptr<SortformerDiarizer> diarizer = *installed.outcome->value;
    EXPECT_GE(requests(), 2);

    // Download, then the conversion as a stage of its own, then loading.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), std::make_pair(0.0, std::string("Downloading Sortformer model...")));
    const std::vector<std::pair<double, std::string>> last(reports.end() - 3, reports.end());
    EXPECT_EQ(last,
        (std::vector<std::pair<double, std::string>> {
            { 0.8, "Preparing model..." }, { 0.8, "Loading CoreML model..." }, { 1.0, "Ready" } }));

    // The archive is gone; the converted folder stays in the cache beside where it was.
    const fs::path folder = cache.modelFolder(sortformerPublisher);
    EXPECT_FALSE(fs::exists(folder / sortformerArchive));
    EXPECT_TRUE(fs::is_regular_file(folder / "Sortformer.mlmodelc/model.json"));

    // The tiny network's sizes come from its folder, and its front end is the one it was trained with:
    // the Slaney filterbank and the symmetric Hann window (the archive's, rounded to single precision).
    EXPECT_EQ(diarizer->model().featureDim(), 64);
    EXPECT_EQ(diarizer->config().fcDModel, 64);
    EXPECT_EQ(diarizer->model().chunkFrames(), 112);
    ASSERT_TRUE(diarizer->melExtractor().isTrained());
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(diarizer->melExtractor().melFilterbank(),
                  Tavrin::Testing::toFloats(Tavrin::Testing::slaneyFilterbank(128, 512, 16000))),
        1e-6f);
    EXPECT_LE(Tavrin::Testing::maxAbsDifference(
                  diarizer->melExtractor().window(), Tavrin::Testing::toFloats(Tavrin::Testing::symmetricHann(400))),
        5e-7f);

    // Every chunk of the recording runs (a failing one would print a warning).
    const std::vector<float> audio = Tavrin::Testing::loadWav(Tavrin::Testing::dictationWav());
    testing::internal::CaptureStdout();
    const DiarizationResult first = diarizer->diarize(audio, 16000, DiarizationConfig());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(first.segments.empty());
    const float duration = static_cast<float>(audio.size()) / 16000.0f;
    for (const auto& segment : first.segments) {
        EXPECT_GE(segment.startTime, 0.0f);
        EXPECT_LE(segment.endTime, duration);
        EXPECT_LT(segment.speakerId, first.numSpeakers);
    }

    // A later start loads the converted folder without asking the hub, and diarizes the same.
    const int before = requests();
    auto restarted = install();
    ASSERT_TRUE(restarted.outcome->done);
    ASSERT_FALSE(restarted.outcome->error) << AudioCommon::AudioModelError::describe(restarted.outcome->error);
    EXPECT_EQ(requests(), before);
    for (const auto& report : reports)
        EXPECT_NE(report.second, "Preparing model...");
    const DiarizationResult second = (*restarted.outcome->value)->diarize(audio, 16000, DiarizationConfig());
    ASSERT_EQ(second.segments.size(), first.segments.size());
    for (std::size_t i = 0; i < first.segments.size(); ++i) {
        EXPECT_EQ(second.segments[i].startTime, first.segments[i].startTime);
        EXPECT_EQ(second.segments[i].endTime, first.segments[i].endTime);
        EXPECT_EQ(second.segments[i].speakerId, first.segments[i].speakerId);
    }
}

TEST_F(SortformerInstallTest, anArchiveThatCannotBeConvertedFailsClearlyAndInstallsNothing)
{
    const std::string archive = tinySortformerArchive();
    const std::vector<std::pair<std::string, std::string>> cases {
        { "not a tar archive", "not a tar archive, only its name" },
        { "a truncated archive", archive.substr(0, archive.size() / 2) },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ScopedTemporaryDirectory temporary;
        hub.addFile(sortformerPublisher, sortformerArchive, bytes);
        auto failed = install();
        ASSERT_TRUE(failed.outcome->done);
        ASSERT_TRUE(failed.outcome->error);
        try {
            std::rethrow_exception(failed.outcome->error);
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(
                std::string(error.what())
                    .rfind(
                        "Failed to load model '" + SortformerDiarizer::defaultModelId() + "': Conversion failed (", 0),
                0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(sortformerArchive), std::string::npos) << error.what();
        } catch (...) {
            ADD_FAILURE() << AudioCommon::AudioModelError::describe(failed.outcome->error);
        }
        EXPECT_EQ(reports.back(), std::make_pair(0.8, std::string("Preparing model...")));
        // Nothing installed, the archive removed, and nothing written anywhere else.
        EXPECT_EQ(Tavrin::Testing::regularFilesBelow(cache.path()), std::set<std::string> {});
        EXPECT_EQ(Tavrin::Testing::regularFilesBelow(temporary.path()), std::set<std::string> {});
    }
}
