#include "TavrinMac/Views/ModelCatalogView.h"

#include "AudioCommon/Protocols/AudioModelError.h"
#include "Support/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Kind = EngineDownloadError::Kind;
using Line = CatalogRow::ActionLine;

namespace {

const auto A = EngineID::appleSpeechAnalyzer;
const auto V = EngineID::ventriq;
const auto P = EngineID::parakeetTDT;

std::optional<CatalogRow> rowOf(const ModelCatalogView& pane, EngineID id)
{
    for (CatalogRow& row : pane.rows())
        if (row.info.id == id)
            return row;
    return std::nullopt;
}

CatalogRow makeRow(EngineInfo info, bool active, bool installed, std::optional<DownloadProgress> progress = {},
    std::optional<EngineDownloadError> error = {}, bool preparing = false)
{
    CatalogRow row;
    row.info = std::move(info);
    row.isActive = active;
    row.isInstalled = installed;
    if (progress)
        row.downloadProgress.emplace(*progress);
    if (error)
        row.downloadError.emplace(*error);
    row.isPreparing = preparing;
    return row;
}

std::shared_ptr<ModelCatalogView> makePane(CatalogRig& rig)
{
    return ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US"));
}

} // namespace

TEST(CatalogRow, theCardsSayWhatThisMachineDownloadsAndKeeps)
{
    EXPECT_EQ(makeRow(*EngineManager::engineInfo(V), false, false).badges(),
        (std::vector<std::string> { "99 languages", "1.62 GB download", "1.62 GB on disk" }));
    EXPECT_EQ(makeRow(*EngineManager::engineInfo(P), false, false).badges(),
        (std::vector<std::string> { "25 languages", "CPU", "2.4 GB download", "625 MB on disk" }));
    EXPECT_EQ(makeRow(*EngineManager::engineInfo(A), false, false).badges(),
        (std::vector<std::string> { "Built in", "Live preview", "Provided by the system" }));
}

TEST(CatalogRow, theActionLineAndControlsFollowTheEnginesState)
{
    const EngineInfo parakeet = *EngineManager::engineInfo(P);
    const EngineInfo system = *EngineManager::engineInfo(A);
    const DownloadProgress loading { P, 0.4, 0, true };
    const DownloadProgress downloading { P, 0.999, 0, false };
    const struct {
        const char* name;
        CatalogRow row;
        Line line;
        std::string progressText;
    } cases[] = {
        { "not installed, downloadable", makeRow(parakeet, false, false), Line::download, "" },
        { "installed", makeRow(parakeet, false, true), Line::none, "" },
        { "system engine never downloads", makeRow(system, false, false), Line::none, "" },
        { "progress", makeRow(parakeet, false, false, downloading), Line::progress, "99%" },
        { "loading after the download", makeRow(parakeet, false, false, loading), Line::progress, "Preparing…" },
        { "progress over preparing", makeRow(system, false, true, downloading, std::nullopt, true), Line::progress,
            "99%" },
        { "preparing", makeRow(system, true, true, std::nullopt, std::nullopt, true), Line::preparing, "Preparing…" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.actionLine(), c.line);
        EXPECT_EQ(c.row.progressText(), c.progressText);
    }

    // Active but not installed: pill and 2-point outline, no check mark, no Use.
    const CatalogRow active = makeRow(parakeet, true, false);
    EXPECT_TRUE(active.showsActivePill());
    EXPECT_EQ(active.outlineWidth(), 2.0);
    EXPECT_FALSE(active.showsCheckMark());
    EXPECT_FALSE(active.showsUseButton());
    EXPECT_FALSE(active.showsDeleteButton());
    const CatalogRow installed = makeRow(parakeet, false, true);
    EXPECT_EQ(installed.outlineWidth(), 1.0);
    EXPECT_TRUE(installed.showsUseButton());
    EXPECT_TRUE(installed.showsDeleteButton());
    EXPECT_FALSE(makeRow(system, true, true).showsDeleteButton());
    EXPECT_TRUE(makeRow(system, true, true).showsCheckMark());
}

TEST(CatalogRow, percentagesTruncateAndNonsenseReadsZero)
{
    const struct {
        double fraction;
        const char* expected;
    } cases[] = {
        { 0, "0%" },
        { 0.999, "99%" },
        { 0.5, "50%" },
        { 1, "100%" },
        { std::numeric_limits<double>::quiet_NaN(), "0%" },
        { std::numeric_limits<double>::infinity(), "0%" },
        { -0.2, "0%" },
        { 3e12, "0%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(CatalogRow::percentText(c.fraction), c.expected);
    }
}

TEST(CatalogRow, onlyUnknownAndNetworkFailuresOfferTryAgain)
{
    const EngineInfo parakeet = *EngineManager::engineInfo(P);
    const struct {
        EngineDownloadError error;
        bool tryAgain;
    } cases[] = {
        { EngineDownloadError::unknown("checksum"), true },
        { EngineDownloadError::network(), true },
        { EngineDownloadError::cancelled(), false },
        { EngineDownloadError::insufficientSpace(2, 1), false },
        { EngineDownloadError::unsupportedLocale("xx"), false },
        { EngineDownloadError::unsupportedDevice(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description());
        const CatalogRow row = makeRow(parakeet, false, false, std::nullopt, c.error);
        EXPECT_EQ(row.showsTryAgain(), c.tryAgain);
        EXPECT_EQ(row.errorText(), c.error.description());
        EXPECT_EQ(row.actionLine(), Line::download) << "Download stays the way to start again";
    }
    EXPECT_EQ(makeRow(parakeet, false, false, std::nullopt, EngineDownloadError::cancelled()).errorText(),
        "Download cancelled.");
}

TEST(ModelCatalogView, rowsFollowTheManagerAndTheActiveEngineIsMarkedEvenWhenNotInstalled)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto pane = makePane(rig);
    EXPECT_TRUE(pane->showsEmptyState());
    const auto rows = pane->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].info.id, V);
    EXPECT_EQ(rows[1].info.id, P);
    EXPECT_TRUE(rows[1].isActive);
    EXPECT_FALSE(rows[1].isInstalled);
    EXPECT_EQ(rows[1].actionLine(), Line::download);
    EXPECT_FALSE(rows[0].isActive);

    // Downloaded, Whisper becomes the automatic choice: its check mark replaces the Download button.
    pane->onDownload(V);
    rig.settleAll();
    EXPECT_FALSE(pane->showsEmptyState());
    EXPECT_TRUE(rowOf(*pane, V)->showsCheckMark());
    EXPECT_EQ(rowOf(*pane, V)->actionLine(), Line::none);
    pane->onDownload(P);
    rig.settleAll();
    EXPECT_TRUE(rowOf(*pane, P)->showsUseButton());
    EXPECT_TRUE(rowOf(*pane, P)->showsDeleteButton());
    pane->onActivate(P);
    EXPECT_TRUE(rowOf(*pane, P)->showsCheckMark());
    EXPECT_FALSE(rowOf(*pane, V)->isActive);
    EXPECT_EQ(rig.preferences.string("manualEngineOverride"), "parakeetTDT");
    // Deleting the active engine's model: Download is back and the choice moves on.
    pane->onDelete(P);
    EXPECT_FALSE(rowOf(*pane, P)->isInstalled);
    EXPECT_EQ(rowOf(*pane, P)->actionLine(), Line::download);
    EXPECT_TRUE(rowOf(*pane, V)->showsCheckMark());
    EXPECT_FALSE(rig.preferences.contains("manualEngineOverride"));
}

TEST(ModelCatalogView, namesTheSelectedLanguageOnlyWhereNeitherItNorItsLanguageIsSupported)
{
    CatalogRig rig;
    rig.systemLocales = { "en_US", "en_GB", "de_DE" };
    EngineManager& manager = rig.start();
    Platform::Async::startTask(rig.loop, manager.refreshAppleSpeechLocales());
    rig.settleAll();
    auto pane = makePane(rig);
    const struct {
        const char* selected;
        std::optional<std::string> system, whisper, parakeet;
    } cases[] = {
        { "en_AU", std::nullopt, std::nullopt, std::nullopt }, // a region variant counts as its language
        { "de_DE", std::nullopt, std::nullopt, std::nullopt }, { "fr_FR", "French", std::nullopt, std::nullopt },
        { "hi_IN", "Hindi", std::nullopt, "Hindi" },
        { "qab", "qab", "qab", "qab" }, // no display name: the identifier itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        manager.setSelectedLocaleIdentifier(c.selected);
        EXPECT_EQ(pane->unsupportedLanguageName(A), c.system);
        EXPECT_EQ(pane->unsupportedLanguageName(V), c.whisper);
        EXPECT_EQ(pane->unsupportedLanguageName(P), c.parakeet);
    }
    EXPECT_EQ(rowOf(*pane, P)->unsupportedText(), "Doesn't support qab");

    // An engine that lists nothing never gets the line.
    CatalogRig empty;
    empty.systemLocales = {};
    empty.start();
    empty.manager->setSelectedLocaleIdentifier("hi_IN");
    EXPECT_FALSE(makePane(empty)->unsupportedLanguageName(A));
}

TEST(ModelCatalogView, aFailedDownloadShowsItsErrorAndTryAgainClearsItAtOnce)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto pane = makePane(rig);
    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("network is unreachable"));
    pane->onDownload(P);
    rig.settleAll();
    auto row = rowOf(*pane, P);
    ASSERT_TRUE(row->downloadError);
    EXPECT_EQ(row->downloadError->kind(), Kind::network);
    EXPECT_TRUE(row->showsTryAgain());

    rig.models->parakeet.failure = nullptr;
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    pane->onDownload(P); // Try Again
    EXPECT_FALSE(rowOf(*pane, P)->downloadError) << "cleared before the work starts";
    rig.settleAll();
    EXPECT_EQ(rowOf(*pane, P)->actionLine(), Line::progress);
    gate.complete(true);
    rig.settleAll();
    EXPECT_TRUE(rowOf(*pane, P)->isInstalled);
    EXPECT_FALSE(rowOf(*pane, P)->downloadError);
}

TEST(ModelCatalogView, aModelLoadFailureShowsItselfWithoutTheErrorsBeneathIt)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto pane = makePane(rig);
    rig.models->parakeet.failure
        = std::make_exception_ptr(AudioCommon::AudioModelError::modelLoadFailed("org/model", "Download failed",
            std::make_exception_ptr(AudioCommon::AudioModelError::modelLoadFailed(
                "org/model", "Hub listing failed", std::make_exception_ptr(std::runtime_error("HTTP 404 for tree"))))));
    pane->onDownload(P);
    rig.settleAll();
    auto row = rowOf(*pane, P);
    ASSERT_TRUE(row->errorText());
    EXPECT_EQ(*row->errorText(), "Download failed: Failed to load model 'org/model': Download failed");
}

TEST(ModelCatalogView, aDownloadOutlivesItsPaneAndWritesNothingIntoIt)
{
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        CatalogRig rig;
        rig.systemSpeech = false;
        rig.start();
        auto pane = makePane(rig);
        int paneChanges = 0;
        pane->setOnChange([&] { ++paneChanges; });
        Platform::Async::OneShot<bool> gate;
        rig.models->parakeet.gate = gate;
        pane->onDownload(P);
        rig.settleAll();
        ASSERT_TRUE(rig.manager->downloadingEngines().contains(P));
        const int changesWhileOpen = paneChanges;
        pane.reset(); // the models pane was left

        if (fails)
            rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("checksum mismatch"));
        gate.complete(true);
        rig.settleAll();
        EXPECT_EQ(paneChanges, changesWhileOpen);
        EXPECT_FALSE(rig.manager->downloadingEngines().contains(P));
        EXPECT_EQ(rig.manager->installedEngines().contains(P), !fails) << "the manager finished the download";
        // A catalogue shown later starts without errors and shows the manager's result.
        auto later = makePane(rig);
        EXPECT_FALSE(rowOf(*later, P)->downloadError);
        EXPECT_EQ(rowOf(*later, P)->isInstalled, !fails);
    }
}

TEST(ModelCatalogView, usingTheSystemEnginePreparesItsLanguageDataOnceAtATime)
{
    CatalogRig rig;
    rig.systemLocales = { "en_US" };
    EngineManager& manager = rig.start();
    auto pane = makePane(rig);
    Platform::Async::OneShot<bool> gate;
    rig.factory->system->gate = gate;
    rig.factory->system->failure
        = std::make_exception_ptr(EngineDownloadError::unsupportedLocale(manager.selectedLocaleIdentifier()));

    pane->onActivate(A);
    EXPECT_TRUE(pane->applePreparing());
    EXPECT_EQ(rowOf(*pane, A)->actionLine(), Line::preparing);
    pane->prepareAppleLanguageData();
    pane->onDownload(A);
    rig.settleAll();
    EXPECT_EQ(rig.factory->system->preparedLocales, std::vector<std::string> { "en_US" }) << "one at a time";

    gate.complete(true);
    rig.settleAll();
    EXPECT_FALSE(pane->applePreparing());
    auto row = rowOf(*pane, A);
    ASSERT_TRUE(row->downloadError);
    EXPECT_EQ(row->errorText(), "This language isn't supported by the on-device speech recognizer.");
    EXPECT_FALSE(row->showsTryAgain());
    EXPECT_EQ(row->actionLine(), Line::none);

    // A later preparation that succeeds clears the error.
    rig.factory->system->gate.reset();
    rig.factory->system->failure = nullptr;
    pane->prepareAppleLanguageData();
    EXPECT_FALSE(rowOf(*pane, A)->downloadError);
    rig.settleAll();
    EXPECT_FALSE(pane->applePreparing());
    EXPECT_FALSE(rowOf(*pane, A)->downloadError);
}

TEST(ModelCatalogView, whisperShowsItsConversionAsPreparingAndEachFailureWithItsText)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto pane = makePane(rig);

    // The files are in and the checkpoint converts: the row says so instead of a percentage.
    rig.store->fractions = { 0.25, 1.0 };
    rig.store->reportsPreparing = true;
    Platform::Async::OneShot<bool> gate;
    rig.store->gate = gate;
    pane->onDownload(V);
    rig.settleAll();
    EXPECT_EQ(rowOf(*pane, V)->actionLine(), Line::progress);
    EXPECT_EQ(rowOf(*pane, V)->progressText(), "Preparing…");

    // A conversion that refuses the checkpoint says why; nothing is installed.
    rig.store->downloadFailure = std::make_exception_ptr(std::runtime_error(
        "Cannot use Whisper checkpoint file model.safetensors: tensor 'decoder.layer_norm.bias' has shape [3]"));
    gate.complete(true);
    rig.settleAll();
    ASSERT_TRUE(rowOf(*pane, V)->downloadError);
    EXPECT_EQ(rowOf(*pane, V)->errorText(),
        "Download failed: Cannot use Whisper checkpoint file model.safetensors: tensor 'decoder.layer_norm.bias' has "
        "shape [3]");
    EXPECT_TRUE(rowOf(*pane, V)->showsTryAgain());
    EXPECT_FALSE(rowOf(*pane, V)->isInstalled);

    // The downloader's own texts reach the row whole, a parenthesis of their own included.
    rig.store->gate.reset();
    for (const char* text :
        { "Download of “config.json” failed (HTTP 404).", "Could not read the model list (HTTP 500).",
            "The model “openai_whisper-base” contains no files.", "Size (in bytes) of model.safetensors is wrong" }) {
        rig.store->downloadFailure = std::make_exception_ptr(std::runtime_error(text));
        pane->onDownload(V);
        rig.settleAll();
        EXPECT_EQ(rowOf(*pane, V)->errorText(), std::string("Download failed: ") + text);
    }

    // The store's own space check reaches the row unchanged, with the real figures.
    rig.store->gate.reset();
    rig.store->downloadFailure
        = std::make_exception_ptr(EngineDownloadError::insufficientSpace(3'300'000'000, 1'000'000'000));
    pane->onDownload(V);
    rig.settleAll();
    ASSERT_TRUE(rowOf(*pane, V)->downloadError);
    EXPECT_EQ(rowOf(*pane, V)->downloadError->kind(), Kind::insufficientSpace);
    EXPECT_EQ(rowOf(*pane, V)->downloadError->required(), 3'300'000'000);
    EXPECT_FALSE(rowOf(*pane, V)->showsTryAgain());

    // Then success: installed, no error, no progress.
    rig.store->downloadFailure = nullptr;
    pane->onDownload(V);
    rig.settleAll();
    EXPECT_TRUE(rowOf(*pane, V)->isInstalled);
    EXPECT_FALSE(rowOf(*pane, V)->downloadError);
    EXPECT_EQ(rowOf(*pane, V)->actionLine(), Line::none);
}
