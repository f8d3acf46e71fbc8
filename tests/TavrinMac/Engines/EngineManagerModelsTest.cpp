#include "Support/EngineManagerRig.h"
#include "Platform/Async/CancellationError.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/EngineError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace TavrinMac;
using namespace Tavrin::Testing;
using Platform::Locale::Locale;

namespace {

const auto A = EngineID::appleSpeechAnalyzer;
const auto V = EngineID::ventriq;
const auto P = EngineID::parakeetTDT;

void reportFromWorker(const ParakeetASR::ParakeetASRModel::ProgressHandler& progress, double fraction)
{
    std::thread worker([&] { progress(fraction, "status"); });
    worker.join();
}

} // namespace

TEST(EngineManagerDownload, publishesProgressFromWorkerThreadsAndInstallsOnSuccess)
{
    EngineManagerRig rig;
    EngineManager& manager = rig.start();
    rig.factory->parakeet.fractions = { 0.35, 0.7 };
    Platform::Async::OneShot<bool> gate;
    rig.factory->parakeet.gate = gate;

    auto download = Tavrin::Testing::startCapturing(rig.loop, manager.download(P));
    settle(rig.loop, rig.queue);
    ASSERT_FALSE(download.outcome->done);
    ASSERT_TRUE(manager.downloadingEngines().contains(P));
    EXPECT_EQ(manager.downloadingEngines().at(P), (DownloadProgress { P, 0.7, 0, true }));

    reportFromWorker(rig.factory->parakeet.lastProgress, 0.5);
    settle(rig.loop, rig.queue);
    EXPECT_EQ(manager.downloadingEngines().at(P), (DownloadProgress { P, 0.5, 0, false }));

    gate.complete(true);
    settle(rig.loop, rig.queue);
    ASSERT_TRUE(download.outcome->done);
    EXPECT_FALSE(download.outcome->error);
    EXPECT_TRUE(manager.downloadingEngines().empty());
    EXPECT_TRUE(manager.installedEngines().contains(P));
    EXPECT_EQ(manager.installedEngineModels().at(P), *EngineManager::currentModelName(P));
    EXPECT_EQ(rig.preferences.stringList("installedEngineIDs"),
        (std::vector<std::string> { "appleSpeechAnalyzer", "parakeetTDT" }));
    EXPECT_EQ(rig.preferences.stringMap("installedEngineModels"),
        (std::map<std::string, std::string> { { "parakeetTDT", *EngineManager::currentModelName(P) } }));
    ASSERT_TRUE(manager.parakeetEngine());
    EXPECT_EQ(manager.parakeetEngine()->model(), rig.factory->parakeet.model);

    // A report that arrives after the end finds no entry and is dropped.
    rig.changes.clear();
    reportFromWorker(rig.factory->parakeet.lastProgress, 0.9);
    settle(rig.loop, rig.queue);
    EXPECT_TRUE(manager.downloadingEngines().empty());
    EXPECT_TRUE(rig.changes.empty());
}

TEST(EngineManagerDownload, spaceCheckCoversTheDownloadAndTheConvertedModelSideBySidePlusAFifthAndTwoHundredMegabytes)
{
    // Whisper: 1,620 MB fetched and 1,620 MB converted; Parakeet: a 2,400 MB archive and 625 MB converted.
    constexpr std::int64_t whisperRequired = 3'240'000'000 + 648'000'000 + 200'000'000;
    constexpr std::int64_t parakeetRequired = 3'025'000'000 + 605'000'000 + 200'000'000;
    struct Case {
        EngineID engine;
        std::optional<std::int64_t> available;
        bool proceeds;
        const char* text;
    };
    const Case cases[] = {
        { P, parakeetRequired, true, nullptr },
        { P, parakeetRequired - 1, false, "Not enough storage: 3.83 GB needed, 3.83 GB free." },
        { V, whisperRequired, true, nullptr },
        // Enough for what the catalogue once said (632 MB), not for what this machine downloads and keeps.
        { V, 958'400'000, false, "Not enough storage: 4.09 GB needed, 958.4 MB free." },
        { V, std::nullopt, true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.engine << " with " << c.available.value_or(-1) << " bytes");
        EngineManagerRig rig;
        rig.systemInfo.availableBytes = c.available;
        EngineManager& manager = rig.start();
        rig.changes.clear();
        auto download = rig.run(manager.download(c.engine));
        ASSERT_TRUE(download.outcome->done);
        EXPECT_EQ(!download.outcome->error, c.proceeds);
        EXPECT_EQ(manager.installedEngines().contains(c.engine), c.proceeds);
        if (!c.proceeds) {
            auto error = errorAs<EngineDownloadError>(download.outcome->error);
            ASSERT_TRUE(error);
            const std::int64_t required = c.engine == V ? whisperRequired : parakeetRequired;
            EXPECT_EQ(*error, EngineDownloadError::insufficientSpace(required, *c.available));
            EXPECT_STREQ(error->what(), c.text);
            // Nothing happened: no progress entry, no engine made.
            EXPECT_TRUE(rig.changes.empty());
            EXPECT_EQ(rig.factory->ventriqEnginesMade + rig.factory->parakeetEnginesMade, 0);
        }
    }
    // The queried folder is the application-support one (or its nearest existing parent).
    EngineManagerRig rig;
    EngineManager& manager = rig.start();
    rig.run(manager.ensureSpace(5));
    ASSERT_FALSE(rig.systemInfo.queriedPaths().empty());
    EXPECT_EQ(rig.systemInfo.queriedPaths().back(), "/");
}

TEST(EngineManagerDownload, whisperNeedsMoreThanFiveGigabytesOfMemory)
{
    for (std::uint64_t memory : { 5'000'000'000ull, 5'000'000'001ull }) {
        EngineManagerRig rig;
        rig.systemInfo.memoryBytes = memory;
        EngineManager& manager = rig.start();
        auto download = rig.run(manager.download(V));
        if (memory > 5'000'000'000ull) {
            EXPECT_FALSE(download.outcome->error);
            EXPECT_TRUE(manager.ventriqEngine());
        } else {
            EXPECT_EQ(errorAs<EngineDownloadError>(download.outcome->error), EngineDownloadError::unsupportedDevice());
            EXPECT_EQ(rig.factory->ventriqEnginesMade, 0);
        }
    }
}

TEST(EngineManagerDownload, failuresAreClassifiedAndLeaveTheInstallStateAsItWas)
{
    struct Case {
        std::exception_ptr failure;
        EngineDownloadError expected;
    };
    const Case cases[] = {
        { std::make_exception_ptr(Platform::Async::CancellationError()), EngineDownloadError::cancelled() },
        { std::make_exception_ptr(std::runtime_error("checksum mismatch")),
            EngineDownloadError::unknown("checksum mismatch") },
        { std::make_exception_ptr(EngineDownloadError::unsupportedLocale("xx")),
            EngineDownloadError::unsupportedLocale("xx") },
    };
    for (const Case& c : cases) {
        EngineManagerRig rig;
        EngineManager& manager = rig.start();
        rig.factory->parakeet.failure = c.failure;
        auto download = rig.run(manager.download(P));
        EXPECT_EQ(errorAs<EngineDownloadError>(download.outcome->error), c.expected);
        EXPECT_TRUE(manager.downloadingEngines().empty());
        EXPECT_FALSE(manager.installedEngines().contains(P));
        EXPECT_FALSE(manager.parakeetEngine());
    }
    // The system engine has nothing to download.
    EngineManagerRig rig;
    EngineManager& manager = rig.start();
    auto download = rig.run(manager.download(A));
    EXPECT_TRUE(download.outcome->done && !download.outcome->error);
    EXPECT_TRUE(rig.changes.empty());
}

TEST(EngineManagerDownload, overlappingDownloadsOrLoadsOfOneEngineShareOneAttempt)
{
    EngineManagerRig rig;
    EngineManager& manager = rig.start();
    Platform::Async::OneShot<bool> gate;
    rig.factory->parakeet.gate = gate;
    auto first = Tavrin::Testing::startCapturing(rig.loop, manager.download(P));
    auto second = Tavrin::Testing::startCapturing(rig.loop, manager.download(P));
    settle(rig.loop, rig.queue);
    gate.complete(true);
    settle(rig.loop, rig.queue);
    EXPECT_TRUE(first.outcome->done && !first.outcome->error);
    EXPECT_TRUE(second.outcome->done && !second.outcome->error);
    EXPECT_EQ(rig.factory->parakeetEnginesMade, 1);

    EngineManagerRig loads;
    loads.storeInstalled({ "ventriq" });
    loads.store->installed = "/models/v";
    EngineManager& other = loads.start();
    auto a = Tavrin::Testing::startCapturing(loads.loop, other.loadEngineIfInstalled(V));
    auto b = Tavrin::Testing::startCapturing(loads.loop, other.loadEngineIfInstalled(V));
    settle(loads.loop, loads.queue);
    EXPECT_TRUE(a.outcome->done && b.outcome->done && !b.outcome->error);
    EXPECT_EQ(loads.factory->ventriqEnginesMade, 1);
}

TEST(EngineManagerInstalled, loadingAnInstalledEngineThatFailsUninstallsItAndClearsTheOverride)
{
    EngineManagerRig rig;
    rig.storeInstalled({ "ventriq", "parakeetTDT" });
    rig.preferences.setString("manualEngineOverride", "ventriq");
    EngineManager& manager = rig.start();
    ASSERT_EQ(manager.activeEngineID(), V);

    // No folder for the variant: modelNotLoaded, classified.
    auto whisper = rig.run(manager.loadEngineIfInstalled(V));
    EXPECT_EQ(
        errorAs<EngineDownloadError>(whisper.outcome->error), EngineDownloadError::unknown("Speech model not loaded"));
    EXPECT_FALSE(manager.installedEngines().contains(V));
    EXPECT_FALSE(manager.installedEngineModels().contains(V));
    EXPECT_FALSE(manager.manualEngineOverride());
    EXPECT_FALSE(rig.preferences.contains("manualEngineOverride"));
    EXPECT_EQ(rig.preferences.stringList("installedEngineIDs"),
        (std::vector<std::string> { "appleSpeechAnalyzer", "parakeetTDT" }));

    // The other engine still loads; a second call finds the instance and does nothing.
    auto parakeet = rig.run(manager.loadEngineIfInstalled(P));
    EXPECT_FALSE(parakeet.outcome->error);
    rig.run(manager.loadEngineIfInstalled(P));
    rig.run(manager.loadEngineIfInstalled(A));
    EXPECT_EQ(rig.factory->parakeetEnginesMade, 1);
    EXPECT_EQ(manager.activeEngineID(), P);
}

TEST(EngineManagerInstalled, deletingTheActiveWhisperModelFallsBackAndStrandsRunningDictations)
{
    EngineManagerRig rig;
    rig.storeInstalled({ "ventriq" });
    rig.store->installed = "/models/v";
    rig.preferences.setString("manualEngineOverride", "ventriq");
    EngineManager& manager = rig.start();
    rig.run(manager.loadEngineIfInstalled(V));
    std::shared_ptr<SpeechEngine> held = manager.activeEngine();
    ASSERT_EQ(held, manager.ventriqEngine());

    manager.deleteModel(V);
    EXPECT_FALSE(manager.ventriqEngine());
    EXPECT_FALSE(manager.installedEngines().contains(V));
    EXPECT_FALSE(manager.manualEngineOverride());
    EXPECT_FALSE(rig.preferences.contains("manualEngineOverride"));
    EXPECT_EQ(manager.activeEngineID(), A);
    EXPECT_EQ(manager.activeEngine(), manager.appleEngine());
    // The files go off the main thread.
    EXPECT_TRUE(rig.store->deleted.empty());
    settle(rig.loop, rig.queue);
    EXPECT_EQ(rig.store->deleted, std::vector<std::string> { "openai_whisper-large-v3-v20240930_turbo_632MB" });

    auto call = rig.run(held->transcribeAudio({ 0.1f }, 16'000, Locale("en_US")));
    EXPECT_EQ(errorAs<EngineError>(call.outcome->error), EngineError::modelNotLoaded());

    // Parakeet: the model is released, its cached files stay.
    rig.run(manager.download(P));
    auto parakeet = manager.parakeetEngine();
    manager.deleteModel(P);
    EXPECT_FALSE(parakeet->model());
    EXPECT_FALSE(manager.installedEngines().contains(P));
    EXPECT_EQ(rig.store->deleted.size(), 1u);
}

TEST(EngineManagerVAD, loadsThroughTheManagerWithAFiveMegabyteSpaceCheck)
{
    EngineManagerRig rig;
    rig.systemInfo.availableBytes = 205'999'999;
    EngineManager& manager = rig.start();
    rig.run(manager.loadVADIfNeeded());
    EXPECT_EQ(rig.vadLoads, 0) << "too little space: no attempt to fetch";
    EXPECT_EQ(manager.vadRetryCount(), 1);
    EXPECT_TRUE(manager.vadLoadFailed());

    rig.systemInfo.availableBytes = 206'000'000;
    rig.changes.clear();
    auto call = Tavrin::Testing::startCapturing(rig.loop, manager.loadVADIfNeeded());
    settle(rig.loop, rig.queue);
    EXPECT_EQ(rig.vadLoads, 1);
    EXPECT_EQ(manager.vadRetryCount(), 2);
    // The loader's failure is "unknown": one automatic retry after 4 s, then attempts are exhausted.
    rig.loop.advance(Platform::Async::seconds(4));
    settle(rig.loop, rig.queue);
    EXPECT_TRUE(call.outcome->done);
    EXPECT_EQ(rig.vadLoads, 2);
    EXPECT_EQ(manager.vadRetryCount(), 3);
    EXPECT_FALSE(manager.vad());
    EXPECT_EQ(rig.changes,
        (std::vector<EngineManager::Property> { EngineManager::Property::vadLoadFailed,
            EngineManager::Property::vadRetryCount, EngineManager::Property::vadLoadFailed,
            EngineManager::Property::vadLoadFailed, EngineManager::Property::vadRetryCount,
            EngineManager::Property::vadLoadFailed }));
}
