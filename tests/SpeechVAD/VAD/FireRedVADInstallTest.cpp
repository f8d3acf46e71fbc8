// FireRedVADInstallTest.cpp - the default detector installed from the publisher's repository on a loopback
// hub: only the checkpoint and the statistics are downloaded, converted into the compiled folder and
// deleted; a second start makes no request; a corrupted file ends in a clear error with nothing installed.
#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "SpeechVAD/VAD/FireRedVADConversion.h"
#include "SpeechVAD/VAD/FireRedVADModel.h"

#include "Support/AsyncTestSupport.h"
#include "Support/LoopbackHub.h"
#include "Support/Files.h"
#include "Support/NpzArchive.h"
#include "Support/ScopedModelCache.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace SpeechVAD;
namespace fs = std::filesystem;

namespace {

constexpr const char* publisher = "FireRedTeam/FireRedVAD";

fs::path repositoryFixture() { return Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints/fireredvad"; }

// Every file of the fixture under its path in the publisher's repository, `edit` applied by path.
std::vector<std::string> serveRepository(Tavrin::Testing::LoopbackHub& hub,
    const std::function<void(const std::string& path, std::string& bytes)>& edit = {})
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(repositoryFixture())) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().lexically_relative(repositoryFixture()).generic_string();
        std::string bytes = Tavrin::Testing::fileText(entry.path());
        if (edit)
            edit(path, bytes);
        hub.addFile(publisher, path, std::move(bytes));
        paths.push_back(path);
    }
    return paths;
}

struct Install {
    std::vector<std::pair<double, std::string>> reports;
    std::shared_ptr<FireRedVADModel> model;
    std::exception_ptr error;
};

Install install(Tavrin::Testing::LoopbackHub& hub)
{
    Install result;
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue queue;
    auto started = Tavrin::Testing::startCapturing(loop,
        FireRedVADModel::fromPretrained(
            queue, FireRedVADModel::defaultModelId(),
            [&](double fraction, const std::string& status) { result.reports.emplace_back(fraction, status); },
            hub.endpoint()));
    Tavrin::Testing::runToEnd(loop, queue, started);
    EXPECT_TRUE(started.outcome->done);
    result.error = started.outcome->error;
    if (!result.error)
        result.model = *started.outcome->value;
    return result;
}

int totalHits(const Tavrin::Testing::LoopbackHub& hub, const std::vector<std::string>& paths)
{
    int hits = hub.hits(Tavrin::Testing::LoopbackHub::listingPath(publisher));
    for (const std::string& path : paths)
        hits += hub.hits(Tavrin::Testing::LoopbackHub::filePath(publisher, path));
    return hits;
}

// The files below `folder` that are not the hub client's own bookkeeping.
std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_regular_file() && path.find("/.cache/") == std::string::npos && !path.starts_with(".cache/"))
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(FireRedVADInstall, theDefaultDetectorIsConvertedFromThePublishersCheckpointOnceAndThenLoadsWithNoRequest)
{
    Tavrin::Testing::ScopedModelCache cache;
    Tavrin::Testing::LoopbackHub hub;
    const std::vector<std::string> paths = serveRepository(hub);

    const Install first = install(hub);
    ASSERT_FALSE(first.error) << AudioCommon::AudioModelError::describe(first.error);
    // Only the two files the conversion needs were fetched, and they are gone again.
    for (const std::string& path : paths) {
        const bool needed = path == FireRedVADConversion::checkpointFile || path == FireRedVADConversion::cmvnFile;
        EXPECT_EQ(hub.hits(Tavrin::Testing::LoopbackHub::filePath(publisher, path)), needed ? 1 : 0) << path;
    }
    const fs::path folder = cache.modelFolder(publisher);
    EXPECT_EQ(filesBelow(cache.path()),
        (std::vector<std::string> { "halvo-speech/models/FireRedTeam/FireRedVAD/fireredvad.mlmodelc/model.json",
            "halvo-speech/models/FireRedTeam/FireRedVAD/fireredvad.mlmodelc/model.safetensors" }));
    EXPECT_FALSE(fs::exists(folder / "VAD"));
    ASSERT_GE(first.reports.size(), 5u);
    EXPECT_EQ(first.reports.front(), std::make_pair(0.0, std::string("Downloading model...")));
    const std::size_t last = first.reports.size() - 1;
    EXPECT_EQ(first.reports[last - 2], std::make_pair(0.8, std::string("Preparing model...")));
    EXPECT_EQ(first.reports[last - 1], std::make_pair(0.8, std::string("Loading CoreML model...")));
    EXPECT_EQ(first.reports[last], std::make_pair(1.0, std::string("Ready")));

    // It runs: the same regions as the network converted by the tool from the same repository.
    const Tavrin::Testing::NpzArchive reference(
        Tavrin::Testing::testDataDir() / "fixtures/speaker-checkpoints/fireredvad-VAD-reference.npz");
    const std::vector<float> features = reference.at("feats_1").floats();
    Tavrin::Testing::TemporaryFolder converted;
    FireRedVADConversion::convert(repositoryFixture(), converted.path());
    auto made = FireRedVADModel::fromLocal(converted.path().string());
    // Every frame decides: no smoothing, no minimum durations.
    for (FireRedVADModel* detector : { made.get(), first.model.get() }) {
        detector->speechThreshold = 0.5f;
        detector->smoothWindowSize = 1;
        detector->minSpeechDuration = detector->minSilenceDuration = 0.0f;
    }
    const auto expected = made->detectSpeechFromFeatures(features);
    const auto segments = first.model->detectSpeechFromFeatures(features);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].startTime, expected[i].startTime);
        EXPECT_EQ(segments[i].endTime, expected[i].endTime);
    }

    // A second start asks the hub nothing.
    const int hits = totalHits(hub, paths);
    const Install second = install(hub);
    ASSERT_FALSE(second.error) << AudioCommon::AudioModelError::describe(second.error);
    EXPECT_EQ(totalHits(hub, paths), hits);
    EXPECT_EQ(second.reports,
        (std::vector<std::pair<double, std::string>> {
            { 0.0, "Downloading model..." }, { 0.8, "Loading CoreML model..." }, { 1.0, "Ready" } }));
}

TEST(FireRedVADInstall, aCorruptedFileEndsInAClearErrorWithNothingInstalled)
{
    const struct {
        const char* name;
        std::string path;
        std::function<void(std::string&)> corrupt;
        const char* reason;
    } cases[] = {
        { "cut statistics", std::string(FireRedVADConversion::cmvnFile), [](std::string& bytes) { bytes.resize(600); },
            "VAD/cmvn.ark: holds 585 bytes of values, not 1296" },
        { "a checkpoint cut in half", std::string(FireRedVADConversion::checkpointFile),
            [](std::string& bytes) { bytes.resize(bytes.size() / 2); },
            "VAD/model.pth.tar: is not a readable zip archive" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tavrin::Testing::ScopedModelCache cache;
        Tavrin::Testing::LoopbackHub hub;
        serveRepository(hub, [&](const std::string& path, std::string& bytes) {
            if (path == c.path)
                c.corrupt(bytes);
        });
        const Install result = install(hub);
        ASSERT_TRUE(result.error);
        try {
            std::rethrow_exception(result.error);
        } catch (const AudioCommon::AudioModelError& error) {
            EXPECT_EQ(error.kind(), AudioCommon::AudioModelError::Kind::modelLoadFailed);
            const std::string described = AudioCommon::AudioModelError::describe(result.error);
            EXPECT_NE(described.find("Conversion failed"), std::string::npos) << described;
            EXPECT_NE(described.find(c.reason), std::string::npos) << described;
        }
        EXPECT_TRUE(filesBelow(cache.path()).empty());
        EXPECT_NE(result.reports.back().second, "Ready");
    }
}
