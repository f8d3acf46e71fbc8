#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"

#include "ModelDownloadTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubError.h"
#include "Platform/Tensor/Safetensors.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/ModelDownloads/WhisperCheckpointRepositories.h"
#include "Ventriq/Networks/WhisperCheckpointError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace Tavrin::Testing;
using Platform::Async::CancellationError;
using Platform::Hub::HubError;
using Tavrin::Testing::LoopbackHub;
using Tavrin::Testing::startCapturing;
using TavrinMac::VentriqModelDownloader;
using TavrinMac::VentriqModelDownloadError;

namespace {

const std::string tinyVariant = "tiny_v1";

// The variant folder a complete install leaves: the three compiled models and the tokenizer files.
const std::vector<std::string> installedFiles { "AudioEncoder.mlmodelc/model.json",
    "AudioEncoder.mlmodelc/model.safetensors", "MelSpectrogram.mlmodelc/model.json", "TextDecoder.mlmodelc/model.json",
    "TextDecoder.mlmodelc/model.safetensors", "tokenizer.json", "tokenizer_config.json" };

std::int64_t totalFetched()
{
    std::int64_t total = 0;
    for (const auto& file : checkpointRepository()) {
        const auto fetched = fetchedCheckpointFiles();
        if (std::find(fetched.begin(), fetched.end(), file.relativePath) != fetched.end())
            total += static_cast<std::int64_t>(file.content.size());
    }
    return total;
}

class VentriqModelDownloaderTest : public ::testing::Test {
protected:
    VentriqModelDownloader::Settings settings()
    {
        return { m_folder.path() / "data", m_hub.endpoint(), std::string(repository), &m_system };
    }

    fs::path root() const { return m_folder.path() / "data" / "VentriqModels"; }

    struct Run {
        Tavrin::Testing::Started<fs::path> started;
        std::shared_ptr<std::vector<double>> reports;
    };

    Run start(const std::string& variant)
    {
        auto reports = std::make_shared<std::vector<double>>();
        auto progress = [reports](double fraction, bool preparing) { reports->push_back(preparing ? -1.0 : fraction); };
        return { startCapturing(m_loop, m_downloader.download(variant, progress)), reports };
    }

    Run download(const std::string& variant)
    {
        Run run = start(variant);
        runToEnd(m_loop, m_queue, run.started);
        return run;
    }

    int fileHits(const std::string& path) { return m_hub.hits(fileUrlPath(path)); }

    Platform::Foundation::ScriptedSystemInfo m_system;
    TemporaryFolder m_folder;
    Tavrin::Testing::LoopbackHub m_hub;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
    VentriqModelDownloader m_downloader { m_loop, m_queue, settings() };
};

TEST_F(VentriqModelDownloaderTest, fetchesOnlyWhatConversionNeedsConvertsItAndDropsTheCheckpoint)
{
    serveRepository(m_hub, checkpointRepository());

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(*run.started.outcome->value, root() / tinyVariant);
    for (const auto& file : checkpointRepository()) {
        const auto fetched = fetchedCheckpointFiles();
        const bool wanted = std::find(fetched.begin(), fetched.end(), file.relativePath) != fetched.end();
        EXPECT_EQ(fileHits(file.relativePath), wanted ? 1 : 0) << file.relativePath;
    }
    // The variant folder alone remains: no checkpoint, no temporary file, no conversion folder.
    std::vector<std::string> expected;
    for (const auto& file : installedFiles)
        expected.push_back(tinyVariant + "/" + file);
    EXPECT_EQ(filesBelow(root()), expected);
    EXPECT_EQ(readFile(root() / tinyVariant / "tokenizer.json"),
        readFile(Tavrin::Testing::fixturePath("whisper/tokenizer-en/tokenizer.json")));
    const auto decoder
        = Platform::Tensor::Safetensors::readHeader(root() / tinyVariant / "TextDecoder.mlmodelc/model.safetensors");
    EXPECT_EQ(decoder.metadata.at("alignment_heads"), "[[1,0],[1,3]]");

    // Download fractions rise to 1 at file boundaries; the conversion is announced last.
    const auto& reports = *run.reports;
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), -1.0);
    const std::vector<double> fractions(reports.begin(), reports.end() - 1);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    const double configShare = static_cast<double>(checkpointRepository()[2].content.size()) / totalFetched();
    EXPECT_NE(std::find(fractions.begin(), fractions.end(), configShare), fractions.end());
    EXPECT_EQ(m_downloader.localFolder(tinyVariant), root() / tinyVariant);
}

TEST_F(VentriqModelDownloaderTest, anInstalledFolderIsReturnedWithoutAskingTheHub)
{
    // Even incomplete, and with the hub failing: the folder's existence is what counts.
    fs::create_directories(root() / tinyVariant);
    m_hub.setReply(rootListingUrlPath(), { 500, "down", {} });

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(*run.started.outcome->value, root() / tinyVariant);
    EXPECT_EQ(m_hub.hits(rootListingUrlPath()), 0);
    EXPECT_TRUE(run.reports->empty());
}

TEST_F(VentriqModelDownloaderTest, listingFailuresBecomeTheModelErrorsAndWriteNothing)
{
    struct Case {
        int status;
        VentriqModelDownloadError expected;
        const char* text;
    };
    const std::vector<Case> cases {
        // The repository that answered is what the user can look up, not the application's folder name.
        { 404, VentriqModelDownloadError::variantNotFound(repository),
            "The model \u201corg/models\u201d does not exist in the repository." },
        { 500, VentriqModelDownloadError::listingFailed(500), "Could not read the model list (HTTP 500)." },
        { 401, VentriqModelDownloadError::listingFailed(401), "Could not read the model list (HTTP 401)." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_hub.setReply(rootListingUrlPath(), { c.status, "{}", {} });
        Run run = download(tinyVariant);
        auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
        ASSERT_TRUE(error) << describe(run.started.outcome->error);
        EXPECT_EQ(*error, c.expected);
        EXPECT_STREQ(error->what(), c.text);
        EXPECT_TRUE(filesBelow(root()).empty());
    }
}

TEST_F(VentriqModelDownloaderTest, aRepositoryWithoutSafetensorsWeightsFailsAsEmpty)
{
    const std::vector<std::vector<ServedFile>> repositories {
        { { "config.json", "{}" }, { "pytorch_model.bin", std::string(64, 'p') }, { "tokenizer.json", "{}" } },
        { { "a.txt", "" }, { "b.txt", "" } },
        // Weights only inside a folder are not the checkpoint's.
        { { "config.json", "{}" }, { "sub/model.safetensors", std::string(64, 's') } },
    };
    for (std::size_t i = 0; i < repositories.size(); ++i) {
        SCOPED_TRACE(i);
        Tavrin::Testing::LoopbackHub hub;
        serveRepository(hub, repositories[i]);
        VentriqModelDownloader downloader(
            m_loop, m_queue, { m_folder.path() / "data", hub.endpoint(), std::string(repository), &m_system });
        auto started = startCapturing(m_loop, downloader.download(tinyVariant, {}));
        runToEnd(m_loop, m_queue, started);

        auto error = errorAs<VentriqModelDownloadError>(*started.outcome);
        ASSERT_TRUE(error) << describe(started.outcome->error);
        EXPECT_STREQ(error->what(), "The model \u201corg/models\u201d contains no files.");
        for (const auto& file : repositories[i])
            EXPECT_EQ(hub.hits(fileUrlPath(file.relativePath)), 0) << file.relativePath;
        EXPECT_TRUE(filesBelow(root()).empty());
    }
}

TEST_F(VentriqModelDownloaderTest, variantsWithoutACheckpointRepositoryAreNotFound)
{
    EXPECT_EQ(TavrinMac::whisperCheckpointRepository("openai_whisper-large-v3-v20240930_turbo_632MB"),
        "openai/whisper-large-v3-turbo");
    EXPECT_EQ(TavrinMac::whisperCheckpointRepository("openai_whisper-base.en"), "openai/whisper-base.en");
    EXPECT_EQ(TavrinMac::whisperCheckpointRepository("openai_whisper-large-v3"), "openai/whisper-large-v3");
    EXPECT_EQ(TavrinMac::whisperCheckpointRepository("tiny_v1"), std::nullopt);

    VentriqModelDownloader downloader(m_loop, m_queue, { m_folder.path() / "data", m_hub.endpoint(), {}, &m_system });
    auto started = startCapturing(m_loop, downloader.download(tinyVariant, {}));
    runToEnd(m_loop, m_queue, started);
    auto error = errorAs<VentriqModelDownloadError>(*started.outcome);
    ASSERT_TRUE(error) << describe(started.outcome->error);
    EXPECT_EQ(*error, VentriqModelDownloadError::variantNotFound(tinyVariant));
}

TEST_F(VentriqModelDownloaderTest, sizesBeyondSixtyFourBitsFailTheDownloadInsteadOfTheProgram)
{
    const auto huge = std::numeric_limits<std::int64_t>::max();
    nlohmann::json entries
        = nlohmann::json::array({ { { "type", "file" }, { "path", "config.json" }, { "size", huge } },
            { { "type", "file" }, { "path", "model.safetensors" }, { "size", huge } } });
    m_hub.setReply(rootListingUrlPath(), { 200, entries.dump(), {} });

    Run run = download(tinyVariant);

    auto error = errorAs<HubError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(error->kind(), HubError::Kind::sizeOverflow);
    EXPECT_TRUE(filesBelow(root()).empty());
}

TEST_F(VentriqModelDownloaderTest, tooLittleSpaceForTheDownloadAndItsConversionStopsBeforeTheFirstByte)
{
    serveRepository(m_hub, checkpointRepository());
    const auto files = checkpointRepository();
    const fs::path partial = root() / (tinyVariant + ".partial");
    writeFile(partial / "config.json", files[2].content);
    // Still to come: everything but config.json; converted: the weights and tokenizer files once more.
    const std::int64_t weights = static_cast<std::int64_t>(files[5].content.size());
    const std::int64_t tokenizer = static_cast<std::int64_t>(files[9].content.size() + files[10].content.size());
    const std::int64_t required
        = totalFetched() - static_cast<std::int64_t>(files[2].content.size()) + weights + tokenizer;
    m_system.availableBytes = required - 1;

    Run run = download(tinyVariant);

    auto error = errorAs<TavrinMac::EngineDownloadError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(*error, TavrinMac::EngineDownloadError::insufficientSpace(required, required - 1));
    EXPECT_EQ(fileHits("model.safetensors"), 0);
    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { tinyVariant + ".partial/config.json" });

    m_system.availableBytes = required;
    Run again = download(tinyVariant);
    ASSERT_FALSE(again.started.outcome->error) << describe(again.started.outcome->error);
}

TEST_F(VentriqModelDownloaderTest, resumeSkipsFilesWhoseSizeAlreadyMatches)
{
    auto files = checkpointRepository();
    serveRepository(m_hub, files);
    const fs::path partial = root() / (tinyVariant + ".partial");
    writeFile(partial / "config.json", files[2].content);
    writeFile(partial / "generation_config.json", "{}"); // wrong size: fetched again and replaced

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(fileHits("config.json"), 0);
    EXPECT_EQ(fileHits("generation_config.json"), 1);
    EXPECT_EQ(fileHits("model.safetensors"), 1);
    const auto decoder
        = Platform::Tensor::Safetensors::readHeader(root() / tinyVariant / "TextDecoder.mlmodelc/model.safetensors");
    EXPECT_EQ(decoder.metadata.at("alignment_heads"), "[[1,0],[1,3]]");
    // The skipped file's share is reported at once.
    ASSERT_FALSE(run.reports->empty());
    EXPECT_EQ(run.reports->front(), static_cast<double>(files[2].content.size()) / totalFetched());
}

TEST_F(VentriqModelDownloaderTest, weightsCutNearTheEndAreContinuedFromWhatArrivedAndInstallTheSameModel)
{
    using Answer = LoopbackHub::RangeAnswer;
    const auto files = checkpointRepository();
    const std::string& weights = files[5].content;
    ASSERT_EQ(files[5].relativePath, "model.safetensors");

    // The same checkpoint installed in one go, to compare the resumed installs with.
    TemporaryFolder reference;
    {
        LoopbackHub hub;
        serveRepository(hub, files);
        Platform::Async::ManualLoop loop;
        Platform::Async::ManualWorkQueue queue;
        VentriqModelDownloader downloader(
            loop, queue, { reference.path(), hub.endpoint(), std::string(repository), &m_system });
        auto whole = startCapturing(loop, downloader.download(tinyVariant, {}));
        runToEnd(loop, queue, whole);
        ASSERT_FALSE(whole.outcome->error) << describe(whole.outcome->error);
    }
    const fs::path installedReference = reference.path() / "VentriqModels" / tinyVariant;

    struct Case {
        const char* name;
        Answer answer;
        int requestsAfterTheCut;
    };
    const Case cases[] = {
        { "continued", Answer::honour, 1 },
        { "whole file instead", Answer::ignore, 1 },
        { "part from elsewhere", Answer::wrongStart, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        LoopbackHub hub;
        serveRepository(hub, files);
        hub.cutFile(repository, "model.safetensors", weights.size() * 9 / 10);
        hub.setRangeAnswer(repository, "model.safetensors", c.answer);
        Platform::Async::ManualLoop loop;
        Platform::Async::ManualWorkQueue queue;
        VentriqModelDownloader downloader(
            loop, queue, { folder.path(), hub.endpoint(), std::string(repository), &m_system });
        const fs::path models = folder.path() / "VentriqModels";
        const fs::path arriving = models / (tinyVariant + ".partial") / "model.safetensors.download";

        auto cut = startCapturing(loop, downloader.download(tinyVariant, {}));
        runToEnd(loop, queue, cut);
        auto lost = errorAs<Platform::Http::UrlError>(*cut.outcome);
        ASSERT_TRUE(lost) << describe(cut.outcome->error);
        EXPECT_EQ(lost->code(), Platform::Http::UrlError::Code::networkConnectionLost);
        ASSERT_TRUE(fs::exists(arriving));
        const auto kept = fs::file_size(arriving);
        EXPECT_GT(kept, 0u);
        EXPECT_EQ(readFile(arriving), weights.substr(0, kept));

        std::vector<double> reports;
        auto again = startCapturing(
            loop, downloader.download(tinyVariant, [&reports](double fraction, bool) { reports.push_back(fraction); }));
        runToEnd(loop, queue, again);

        ASSERT_FALSE(again.outcome->error) << describe(again.outcome->error);
        ASSERT_FALSE(hub.ranges().empty());
        EXPECT_EQ(
            hub.ranges()[0], std::make_pair(fileUrlPath("model.safetensors"), "bytes=" + std::to_string(kept) + "-"));
        EXPECT_EQ(hub.hits(fileUrlPath("model.safetensors")), 1 + c.requestsAfterTheCut);
        EXPECT_EQ(hub.hits(fileUrlPath("config.json")), 1);
        for (const auto& file : installedFiles)
            EXPECT_EQ(readFile(models / tinyVariant / file), readFile(installedReference / file)) << file;
        EXPECT_FALSE(fs::exists(models / (tinyVariant + ".partial")));
        if (c.answer == Answer::honour) {
            // The kept part counts from the weights' first report on: the download does not start over.
            const double total = static_cast<double>(totalFetched());
            const double earlierFiles = static_cast<double>(files[2].content.size() + files[4].content.size()) / total;
            const double resumedAt = earlierFiles + static_cast<double>(kept) / total;
            ASSERT_FALSE(reports.empty());
            for (double fraction : reports)
                EXPECT_TRUE(fraction <= earlierFiles || fraction >= resumedAt) << fraction;
        }
    }
}

TEST_F(VentriqModelDownloaderTest, aFileAnsweredWithAnErrorNamesItsLastComponent)
{
    serveRepository(m_hub, checkpointRepository());
    m_hub.setReply(fileUrlPath("generation_config.json"), { 404, "missing", {} });

    Run run = download(tinyVariant);

    auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(*error, VentriqModelDownloadError::fileFailed("generation_config.json", 404));
    EXPECT_STREQ(error->what(), "Download of \u201cgeneration_config.json\u201d failed (HTTP 404).");
    // The first file waits in the partial folder; no temporary file and no installed folder.
    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { tinyVariant + ".partial/config.json" });
}

TEST_F(VentriqModelDownloaderTest, aFailedConversionInstallsNothingSaysWhyAndKeepsTheDownload)
{
    auto files = checkpointRepository();
    // A tensor of the wrong shape: every file arrives, the conversion refuses the checkpoint.
    auto tensors
        = Platform::Tensor::Safetensors::load(Tavrin::Testing::fixturePath("whisper/tiny-random/model.safetensors"))
              .tensors;
    tensors.insert_or_assign(
        "model.decoder.layer_norm.bias", Platform::Tensor::Tensor({ 3 }, Platform::Tensor::DType::f16));
    TemporaryFolder scratch;
    Platform::Tensor::Safetensors::save(scratch.path() / "bad.safetensors", tensors);
    files[5].content = readFile(scratch.path() / "bad.safetensors");
    serveRepository(m_hub, files);

    Run run = download(tinyVariant);

    auto error = errorAs<Ventriq::Networks::WhisperCheckpointError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_NE(std::string(error->what()).find("decoder.layer_norm.bias"), std::string::npos) << error->what();
    EXPECT_FALSE(fs::exists(root() / tinyVariant));
    EXPECT_FALSE(m_downloader.localFolder(tinyVariant));
    std::vector<std::string> kept;
    for (const auto& file : fetchedCheckpointFiles())
        kept.push_back(tinyVariant + ".partial/" + file);
    EXPECT_EQ(filesBelow(root()), kept) << "the complete download stays, nothing half-converted";

    // Mended on the hub (the good weights differ in size): only the weights come again.
    m_hub.addFile(repository, "model.safetensors", checkpointRepository()[5].content);
    Run again = download(tinyVariant);
    ASSERT_FALSE(again.started.outcome->error) << describe(again.started.outcome->error);
    EXPECT_EQ(fileHits("config.json"), 1);
    EXPECT_EQ(fileHits("model.safetensors"), 2);
}

TEST_F(VentriqModelDownloaderTest, aCompleteDownloadLeftUnconvertedIsConvertedWithoutFetchingAgain)
{
    const auto files = checkpointRepository();
    serveRepository(m_hub, files);
    const fs::path partial = root() / (tinyVariant + ".partial");
    for (const auto& file : files) {
        const auto fetched = fetchedCheckpointFiles();
        if (std::find(fetched.begin(), fetched.end(), file.relativePath) != fetched.end())
            writeFile(partial / file.relativePath, file.content);
    }
    // What an interrupted conversion left behind, and a shard index from an older listing that would
    // otherwise be read instead of the whole weights.
    writeFile(root() / ("." + tinyVariant + ".converting") / "AudioEncoder.mlmodelc/model.json", "{");
    writeFile(partial / "model.safetensors.index.json", "{\"weight_map\": {\"x\": \"gone.safetensors\"}}");

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    for (const auto& file : files)
        EXPECT_EQ(fileHits(file.relativePath), 0) << file.relativePath;
    std::vector<std::string> expected;
    for (const auto& file : installedFiles)
        expected.push_back(tinyVariant + "/" + file);
    EXPECT_EQ(filesBelow(root()), expected);
}

TEST_F(VentriqModelDownloaderTest, hostileListingEntriesFailTheDownloadAndWriteNothing)
{
    const std::vector<std::string> hostile {
        "../escaped.bin",
        "../../escaped.bin",
        "sub/../../../escaped.bin",
        "%2e%2e/%2e%2e/escaped.bin",
        "./a.bin",
        "//a.bin",
        "a\\..\\..\\escaped.bin",
        "a\x01.bin",
        "/etc/escaped.bin",
    };
    for (const auto& path : hostile) {
        SCOPED_TRACE(path);
        // A good file first, so a downloader that fetched before checking would write it.
        nlohmann::json entries
            = nlohmann::json::array({ { { "type", "file" }, { "path", "model.safetensors" }, { "size", 4 } },
                { { "type", "file" }, { "path", path }, { "size", 4 } } });
        m_hub.addFile(repository, "model.safetensors", "good");
        m_hub.setReply(rootListingUrlPath(), { 200, entries.dump(), {} });

        Run run = download(tinyVariant);

        auto error = errorAs<HubError>(*run.started.outcome);
        ASSERT_TRUE(error) << describe(run.started.outcome->error);
        EXPECT_EQ(error->kind(), HubError::Kind::unsafeRemotePath);
        EXPECT_EQ(fileHits("model.safetensors"), 0);
        EXPECT_TRUE(filesBelow(m_folder.path()).empty());
    }
}

TEST_F(VentriqModelDownloaderTest, filesInFoldersOfTheRepositoryAreNeverFetchedEvenThroughALinkedFolder)
{
    auto files = checkpointRepository();
    files.push_back({ "sub/model.safetensors", "data" });
    serveRepository(m_hub, files);
    const fs::path outside = m_folder.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(root() / (tinyVariant + ".partial"));
    fs::create_directory_symlink(outside, root() / (tinyVariant + ".partial") / "sub");

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(fileHits("sub/model.safetensors"), 0);
    EXPECT_TRUE(filesBelow(outside).empty());
}

TEST_F(VentriqModelDownloaderTest, variantNamesThatAreNotPlainFolderNamesTouchNothing)
{
    writeFile(root() / "keep" / "file.bin", "keep");
    for (const std::string variant : { "..", ".", "", "a/b", "../data" }) {
        SCOPED_TRACE(variant);
        Run run = download(variant);
        auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
        ASSERT_TRUE(error) << describe(run.started.outcome->error);
        EXPECT_EQ(error->kind(), VentriqModelDownloadError::Kind::variantNotFound);
        EXPECT_EQ(m_downloader.localFolder(variant), std::nullopt);
        m_downloader.deleteModel(variant);
        EXPECT_EQ(readFile(root() / "keep" / "file.bin"), "keep");
    }
}

TEST_F(VentriqModelDownloaderTest, deleteModelRemovesTheInstalledPartialAndConvertingFoldersOnly)
{
    writeFile(root() / tinyVariant / "a.bin", "a");
    writeFile(root() / (tinyVariant + ".partial") / "b.bin", "b");
    writeFile(root() / ("." + tinyVariant + ".converting") / "d.bin", "d");
    writeFile(root() / "other" / "c.bin", "c");

    m_downloader.deleteModel(tinyVariant);
    m_downloader.deleteModel(tinyVariant); // neither folder present: nothing happens

    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { "other/c.bin" });
    EXPECT_EQ(m_downloader.localFolder(tinyVariant), std::nullopt);
}

TEST_F(VentriqModelDownloaderTest, aDownloadCancelledBetweenFilesResumesNextTime)
{
    serveRepository(m_hub, checkpointRepository());
    Run run = start(tinyVariant);
    // Run until the first file is in the partial folder, then cancel.
    while (fileHits("config.json") == 0) {
        m_loop.runUntilIdle();
        ASSERT_TRUE(m_queue.runNext());
    }
    run.started.handle.cancel();
    runToEnd(m_loop, m_queue, run.started);
    m_loop.runUntilIdle();
    while (m_queue.runNext())
        m_loop.runUntilIdle();

    ASSERT_TRUE(errorAs<CancellationError>(*run.started.outcome)) << describe(run.started.outcome->error);
    EXPECT_FALSE(fs::exists(root() / tinyVariant));
    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { tinyVariant + ".partial/config.json" });

    Run again = download(tinyVariant);

    ASSERT_FALSE(again.started.outcome->error) << describe(again.started.outcome->error);
    EXPECT_EQ(fileHits("config.json"), 1);
    EXPECT_EQ(fileHits("model.safetensors"), 1);
    EXPECT_TRUE(fs::exists(root() / tinyVariant / "TextDecoder.mlmodelc/model.safetensors"));
}

TEST_F(VentriqModelDownloaderTest, concurrentDownloadsOfOneVariantShareOneTransfer)
{
    serveRepository(m_hub, checkpointRepository());

    Run first = start(tinyVariant);
    Run second = start(tinyVariant);
    runToEnd(m_loop, m_queue, first.started);
    runToEnd(m_loop, m_queue, second.started);

    for (const Run* run : { &first, &second }) {
        ASSERT_FALSE(run->started.outcome->error) << describe(run->started.outcome->error);
        EXPECT_EQ(*run->started.outcome->value, root() / tinyVariant);
        ASSERT_FALSE(run->reports->empty());
        EXPECT_EQ(run->reports->back(), -1.0);
    }
    EXPECT_EQ(m_hub.hits(rootListingUrlPath()), 1);
    for (const auto& file : fetchedCheckpointFiles())
        EXPECT_EQ(fileHits(file), 1) << file;
}

TEST_F(VentriqModelDownloaderTest, oneCallerLeavingAJoinedTransferDoesNotStopItForTheOther)
{
    serveRepository(m_hub, checkpointRepository());

    Run leaving = start(tinyVariant);
    Run staying = start(tinyVariant);
    m_loop.runUntilIdle();
    leaving.started.handle.cancel();
    runToEnd(m_loop, m_queue, staying.started);

    ASSERT_TRUE(leaving.started.outcome->done);
    EXPECT_TRUE(errorAs<CancellationError>(*leaving.started.outcome));
    ASSERT_FALSE(staying.started.outcome->error) << describe(staying.started.outcome->error);
    EXPECT_TRUE(fs::exists(root() / tinyVariant / "tokenizer.json"));
    EXPECT_EQ(m_hub.hits(rootListingUrlPath()), 1);
}

// A real transfer cut in the middle of the weights: the partial body is dropped, the finished files stay.
TEST(VentriqModelDownloaderTransfer, aTransferCancelledInTheMiddleOfTheWeightsResumesNextTime)
{
    TemporaryFolder folder;
    Tavrin::Testing::LoopbackHub hub;
    Platform::Async::ManualLoop loop;
    Platform::Async::WorkerPool pool(2, "modeldl-test");
    VentriqModelDownloader downloader(
        loop, pool, { folder.path() / "data", hub.endpoint(), std::string(repository), nullptr });
    const fs::path root = folder.path() / "data" / "VentriqModels";
    const auto files = checkpointRepository();
    serveRepository(hub, files);
    hub.holdFile(repository, "model.safetensors", files[5].content.size() / 2);

    // Real threads do the work here; waiting for them is polling, not timing.
    auto pumpUntil = [&loop](const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop.runUntilIdle();
        return done();
    };

    auto first = startCapturing(loop, downloader.download(tinyVariant, {}));
    ASSERT_TRUE(pumpUntil([&hub] { return hub.waitUntilHeld(std::chrono::milliseconds(0)); }));
    first.handle.cancel();
    ASSERT_TRUE(pumpUntil([&] { return first.outcome->done; }));
    EXPECT_TRUE(errorAs<CancellationError>(*first.outcome)) << describe(first.outcome->error);
    // The transfer itself ends once curl has seen the cancellation; what arrived of the weights stays.
    const fs::path arriving = root / (tinyVariant + ".partial") / "model.safetensors.download";
    const std::vector<std::string> kept { tinyVariant + ".partial/config.json",
        tinyVariant + ".partial/generation_config.json", tinyVariant + ".partial/model.safetensors.download" };
    ASSERT_TRUE(pumpUntil([&] { return filesBelow(root) == kept; })) << filesBelow(root).size();
    const std::uintmax_t arrived = fs::file_size(arriving);
    EXPECT_GT(arrived, 0u);
    EXPECT_LE(arrived, files[5].content.size() / 2);

    hub.clearHolds();
    auto second = startCapturing(loop, downloader.download(tinyVariant, {}));
    ASSERT_TRUE(pumpUntil([&] { return second.outcome->done; }));

    ASSERT_FALSE(second.outcome->error) << describe(second.outcome->error);
    EXPECT_EQ(hub.hits(fileUrlPath("config.json")), 1);
    EXPECT_EQ(hub.hits(fileUrlPath("generation_config.json")), 1);
    EXPECT_EQ(hub.hits(fileUrlPath("model.safetensors")), 2);
    // Continued from what had arrived by then (the cancelled transfer may still have written a little).
    ASSERT_EQ(hub.ranges().size(), 1u);
    const std::string range = hub.ranges()[0].second;
    ASSERT_TRUE(range.starts_with("bytes=")) << range;
    EXPECT_GE(std::stoull(range.substr(6)), arrived);
    EXPECT_LE(std::stoull(range.substr(6)), files[5].content.size() / 2);
    EXPECT_EQ(hub.hits(fileUrlPath("tokenizer.json")), 1);
    EXPECT_TRUE(fs::exists(root / tinyVariant / "AudioEncoder.mlmodelc/model.safetensors"));
}

} // namespace
