#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"

#include "ModelDownloadTestSupport.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/WorkerPool.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Hub/HubError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace ModelDownloadTest;
using Platform::Async::CancellationError;
using Platform::Async::Testing::startCapturing;
using Platform::Hub::HubError;
using TavrinMac::VentriqModelDownloader;
using TavrinMac::VentriqModelDownloadError;

namespace {

const std::string tinyVariant = "tiny_v1";

// Three files of 100, 300 and 600 bytes: boundaries at 0.1, 0.4 and 1.0 of the total.
std::vector<ServedFile> threeFiles()
{
    return {
        { "AudioEncoder.mlmodelc/weights/weight.bin", std::string(100, 'a') },
        { "MelSpectrogram.mlmodelc/model.mil", std::string(300, 'm') },
        { "tokenizer.json", std::string(600, 't') },
    };
}

class VentriqModelDownloaderTest : public ::testing::Test {
protected:
    VentriqModelDownloader::Settings settings()
    {
        return { m_folder.path() / "data", m_hub.endpoint(), std::string(repository) };
    }

    fs::path root() const { return m_folder.path() / "data" / "VentriqModels"; }

    struct Run {
        Platform::Async::Testing::Started<fs::path> started;
        std::shared_ptr<std::vector<double>> reports;
    };

    Run start(const std::string& variant)
    {
        auto reports = std::make_shared<std::vector<double>>();
        auto progress = [reports](double fraction) { reports->push_back(fraction); };
        return { startCapturing(m_loop, m_downloader.download(variant, progress)), reports };
    }

    Run download(const std::string& variant)
    {
        Run run = start(variant);
        runToEnd(m_loop, m_queue, run.started);
        return run;
    }

    int fileHits(const std::string& relativePath) { return m_hub.hits(fileUrlPath(tinyVariant + "/" + relativePath)); }

    TemporaryFolder m_folder;
    Tavrin::Testing::LoopbackHub m_hub;
    Platform::Async::ManualLoop m_loop;
    Platform::Async::ManualWorkQueue m_queue;
    VentriqModelDownloader m_downloader { m_loop, m_queue, settings() };
};

TEST_F(VentriqModelDownloaderTest, installsEveryFileAndReportsProgressAtFileBoundaries)
{
    serveVariant(m_hub, tinyVariant, threeFiles());

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(*run.started.outcome->value, root() / tinyVariant);
    for (const auto& file : threeFiles())
        EXPECT_EQ(readFile(root() / tinyVariant / file.relativePath), file.content);
    EXPECT_FALSE(fs::exists(root() / (tinyVariant + ".partial")));
    EXPECT_EQ(filesBelow(root()).size(), 3u) << "no temporary file is left behind";

    const auto& reports = *run.reports;
    ASSERT_FALSE(reports.empty());
    for (double boundary : { 0.1, 0.4, 1.0 })
        EXPECT_NE(std::find(reports.begin(), reports.end(), boundary), reports.end()) << boundary;
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GE(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_EQ(m_downloader.localFolder(tinyVariant), root() / tinyVariant);
}

TEST_F(VentriqModelDownloaderTest, anInstalledFolderIsReturnedWithoutAskingTheHub)
{
    // Even incomplete, and with the hub failing: the folder's existence is what counts.
    fs::create_directories(root() / tinyVariant);
    m_hub.setReply(listingUrlPath(tinyVariant), { 500, "down", {} });

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(*run.started.outcome->value, root() / tinyVariant);
    EXPECT_EQ(m_hub.hits(listingUrlPath(tinyVariant)), 0);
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
        { 404, VentriqModelDownloadError::variantNotFound(tinyVariant),
            "The model \u201ctiny_v1\u201d does not exist in the repository." },
        { 500, VentriqModelDownloadError::listingFailed(500), "Could not read the model list (HTTP 500)." },
        { 401, VentriqModelDownloadError::listingFailed(401), "Could not read the model list (HTTP 401)." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_hub.setReply(listingUrlPath(tinyVariant), { c.status, "{}", {} });
        Run run = download(tinyVariant);
        auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
        ASSERT_TRUE(error) << describe(run.started.outcome->error);
        EXPECT_EQ(*error, c.expected);
        EXPECT_STREQ(error->what(), c.text);
        EXPECT_TRUE(filesBelow(root()).empty());
    }
}

TEST_F(VentriqModelDownloaderTest, aListingWithoutBytesFailsAsEmpty)
{
    serveVariant(m_hub, tinyVariant, { { "a.txt", "" }, { "b.txt", "" } });

    Run run = download(tinyVariant);

    auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_STREQ(error->what(), "The model \u201ctiny_v1\u201d contains no files.");
    EXPECT_EQ(fileHits("a.txt"), 0);
}

TEST_F(VentriqModelDownloaderTest, sizesBeyondSixtyFourBitsFailTheDownloadInsteadOfTheProgram)
{
    const auto huge = std::numeric_limits<std::int64_t>::max();
    nlohmann::json entries
        = nlohmann::json::array({ { { "type", "file" }, { "path", tinyVariant + "/a.bin" }, { "size", huge } },
            { { "type", "file" }, { "path", tinyVariant + "/b.bin" }, { "size", huge } } });
    m_hub.setReply(listingUrlPath(tinyVariant), { 200, entries.dump(), {} });

    Run run = download(tinyVariant);

    auto error = errorAs<HubError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(error->kind(), HubError::Kind::sizeOverflow);
    EXPECT_TRUE(filesBelow(root()).empty());
}

TEST_F(VentriqModelDownloaderTest, resumeSkipsFilesWhoseSizeAlreadyMatches)
{
    auto files = threeFiles();
    serveVariant(m_hub, tinyVariant, files);
    const fs::path partial = root() / (tinyVariant + ".partial");
    writeFile(partial / files[0].relativePath, files[0].content);
    writeFile(partial / files[1].relativePath, "cut short"); // wrong size: fetched again and replaced

    Run run = download(tinyVariant);

    ASSERT_FALSE(run.started.outcome->error) << describe(run.started.outcome->error);
    EXPECT_EQ(fileHits(files[0].relativePath), 0);
    EXPECT_EQ(fileHits(files[1].relativePath), 1);
    EXPECT_EQ(fileHits(files[2].relativePath), 1);
    EXPECT_EQ(readFile(root() / tinyVariant / files[1].relativePath), files[1].content);
    // The skipped file's share is reported at once.
    ASSERT_FALSE(run.reports->empty());
    EXPECT_EQ(run.reports->front(), 0.1);
}

TEST_F(VentriqModelDownloaderTest, aFileAnsweredWithAnErrorNamesItsLastComponent)
{
    auto files = threeFiles();
    serveVariant(m_hub, tinyVariant, files);
    m_hub.setReply(fileUrlPath(tinyVariant + "/" + files[1].relativePath), { 404, "missing", {} });

    Run run = download(tinyVariant);

    auto error = errorAs<VentriqModelDownloadError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(*error, VentriqModelDownloadError::fileFailed(tinyVariant + "/" + files[1].relativePath, 404));
    EXPECT_STREQ(error->what(), "Download of \u201cmodel.mil\u201d failed (HTTP 404).");
    // The first file waits in the partial folder; no temporary file and no installed folder.
    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { tinyVariant + ".partial/" + files[0].relativePath });
}

TEST_F(VentriqModelDownloaderTest, hostileListingEntriesFailTheDownloadAndWriteNothing)
{
    const std::vector<std::string> hostile {
        tinyVariant + "/../escaped.bin",
        tinyVariant + "/../../escaped.bin",
        tinyVariant + "/sub/../../../escaped.bin",
        tinyVariant + "/%2e%2e/%2e%2e/escaped.bin",
        tinyVariant + "/./a.bin",
        tinyVariant + "//a.bin",
        tinyVariant + "/a\\..\\..\\escaped.bin",
        tinyVariant + "/a\x01.bin",
        "/etc/escaped.bin",
    };
    for (const auto& path : hostile) {
        SCOPED_TRACE(path);
        // A good file first, so a downloader that fetched before checking would write it.
        nlohmann::json entries
            = nlohmann::json::array({ { { "type", "file" }, { "path", tinyVariant + "/good.bin" }, { "size", 4 } },
                { { "type", "file" }, { "path", path }, { "size", 4 } } });
        m_hub.addFile(repository, tinyVariant + "/good.bin", "good");
        m_hub.setReply(listingUrlPath(tinyVariant), { 200, entries.dump(), {} });

        Run run = download(tinyVariant);

        auto error = errorAs<HubError>(*run.started.outcome);
        ASSERT_TRUE(error) << describe(run.started.outcome->error);
        EXPECT_EQ(error->kind(), HubError::Kind::unsafeRemotePath);
        EXPECT_EQ(fileHits("good.bin"), 0);
        EXPECT_TRUE(filesBelow(m_folder.path()).empty());
    }
}

TEST_F(VentriqModelDownloaderTest, aLinkedFolderInThePartialDownloadDoesNotCarryFilesOut)
{
    serveVariant(m_hub, tinyVariant, { { "sub/a.bin", "data" } });
    const fs::path outside = m_folder.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(root() / (tinyVariant + ".partial"));
    fs::create_directory_symlink(outside, root() / (tinyVariant + ".partial") / "sub");

    Run run = download(tinyVariant);

    auto error = errorAs<HubError>(*run.started.outcome);
    ASSERT_TRUE(error) << describe(run.started.outcome->error);
    EXPECT_EQ(error->kind(), HubError::Kind::unsafeRemotePath);
    EXPECT_TRUE(filesBelow(outside).empty());
    EXPECT_FALSE(fs::exists(root() / tinyVariant));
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

TEST_F(VentriqModelDownloaderTest, deleteModelRemovesTheInstalledAndPartialFoldersOnly)
{
    writeFile(root() / tinyVariant / "a.bin", "a");
    writeFile(root() / (tinyVariant + ".partial") / "b.bin", "b");
    writeFile(root() / "other" / "c.bin", "c");

    m_downloader.deleteModel(tinyVariant);
    m_downloader.deleteModel(tinyVariant); // neither folder present: nothing happens

    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { "other/c.bin" });
    EXPECT_EQ(m_downloader.localFolder(tinyVariant), std::nullopt);
}

TEST_F(VentriqModelDownloaderTest, aDownloadCancelledBetweenFilesResumesNextTime)
{
    auto files = threeFiles();
    serveVariant(m_hub, tinyVariant, files);
    Run run = start(tinyVariant);
    // Run until the first file is in the partial folder, then cancel.
    while (fileHits(files[0].relativePath) == 0) {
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
    EXPECT_EQ(filesBelow(root()), std::vector<std::string> { tinyVariant + ".partial/" + files[0].relativePath });

    Run again = download(tinyVariant);

    ASSERT_FALSE(again.started.outcome->error) << describe(again.started.outcome->error);
    EXPECT_EQ(fileHits(files[0].relativePath), 1);
    EXPECT_EQ(fileHits(files[2].relativePath), 1);
    EXPECT_EQ(readFile(root() / tinyVariant / files[2].relativePath), files[2].content);
}

TEST_F(VentriqModelDownloaderTest, concurrentDownloadsOfOneVariantShareOneTransfer)
{
    auto files = threeFiles();
    serveVariant(m_hub, tinyVariant, files);

    Run first = start(tinyVariant);
    Run second = start(tinyVariant);
    runToEnd(m_loop, m_queue, first.started);
    runToEnd(m_loop, m_queue, second.started);

    for (const Run* run : { &first, &second }) {
        ASSERT_FALSE(run->started.outcome->error) << describe(run->started.outcome->error);
        EXPECT_EQ(*run->started.outcome->value, root() / tinyVariant);
        ASSERT_FALSE(run->reports->empty());
        EXPECT_EQ(run->reports->back(), 1.0);
    }
    EXPECT_EQ(m_hub.hits(listingUrlPath(tinyVariant)), 1);
    for (const auto& file : files)
        EXPECT_EQ(fileHits(file.relativePath), 1) << file.relativePath;
}

TEST_F(VentriqModelDownloaderTest, oneCallerLeavingAJoinedTransferDoesNotStopItForTheOther)
{
    auto files = threeFiles();
    serveVariant(m_hub, tinyVariant, files);

    Run leaving = start(tinyVariant);
    Run staying = start(tinyVariant);
    m_loop.runUntilIdle();
    leaving.started.handle.cancel();
    runToEnd(m_loop, m_queue, staying.started);

    ASSERT_TRUE(leaving.started.outcome->done);
    EXPECT_TRUE(errorAs<CancellationError>(*leaving.started.outcome));
    ASSERT_FALSE(staying.started.outcome->error) << describe(staying.started.outcome->error);
    EXPECT_EQ(readFile(root() / tinyVariant / files[2].relativePath), files[2].content);
    EXPECT_EQ(m_hub.hits(listingUrlPath(tinyVariant)), 1);
}

// A real transfer cut in the middle of a file: the partial body is dropped, the finished files stay.
TEST(VentriqModelDownloaderTransfer, aTransferCancelledMidFileResumesNextTime)
{
    TemporaryFolder folder;
    Tavrin::Testing::LoopbackHub hub;
    Platform::Async::ManualLoop loop;
    Platform::Async::WorkerPool pool(2, "modeldl-test");
    VentriqModelDownloader downloader(loop, pool, { folder.path() / "data", hub.endpoint(), std::string(repository) });
    const fs::path root = folder.path() / "data" / "VentriqModels";
    auto files = threeFiles();
    serveVariant(hub, tinyVariant, files);
    hub.holdFile(repository, tinyVariant + "/" + files[2].relativePath, 200);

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
    // The transfer itself ends once curl has seen the cancellation; the held body goes with it.
    const std::vector<std::string> kept { tinyVariant + ".partial/" + files[0].relativePath,
        tinyVariant + ".partial/" + files[1].relativePath };
    ASSERT_TRUE(pumpUntil([&] { return filesBelow(root) == kept; })) << filesBelow(root).size();

    hub.clearHolds();
    auto second = startCapturing(loop, downloader.download(tinyVariant, {}));
    ASSERT_TRUE(pumpUntil([&] { return second.outcome->done; }));

    ASSERT_FALSE(second.outcome->error) << describe(second.outcome->error);
    EXPECT_EQ(hub.hits(fileUrlPath(tinyVariant + "/" + files[0].relativePath)), 1);
    EXPECT_EQ(hub.hits(fileUrlPath(tinyVariant + "/" + files[2].relativePath)), 2);
    EXPECT_EQ(readFile(root / tinyVariant / files[2].relativePath), files[2].content);
}

} // namespace
