// EngineManagerWhisperInstallTest.cpp - the engine manager with the application's Whisper downloader, the
// real facade and the native networks, against a hub serving a checkpoint repository laid out as the
// publisher's: Whisper is downloaded, converted, loaded and transcribes; it counts as installed once its
// variant folder is in place, never from a partial download or a stale preference; its tokenizer comes
// from the variant folder without a request.
#include "ModelDownloadTestSupport.h"

#include "Platform/Async/WorkerPool.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PreferenceValue.h"
#include "Platform/Foundation/Fakes/ScriptedSystemInfo.h"
#include "Support/PumpedLoop.h"
#include "Support/WavFile.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Support/WhisperVariantFixture.h"

#include <cstdlib>

using namespace Tavrin::Testing;
using TavrinMac::EngineID;
using TavrinMac::EngineManager;

namespace {

// Points the per-user data folder (and with it the hub-local tokenizer folder) into the test's folder.
class DataHomeOverride {
public:
    explicit DataHomeOverride(const fs::path& folder)
    {
        if (const char* previous = std::getenv("XDG_DATA_HOME"))
            m_previous = previous;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHomeOverride()
    {
        if (m_previous)
            ::setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    DataHomeOverride(const DataHomeOverride&) = delete;
    DataHomeOverride& operator=(const DataHomeOverride&) = delete;

private:
    std::optional<std::string> m_previous;
};

struct WhisperInstallRig {
    TemporaryFolder root;
    DataHomeOverride dataHome { root.path() / "data" };
    Tavrin::Testing::LoopbackHub hub;
    Tavrin::Testing::PumpedLoop loop;
    Platform::Async::WorkerPool pool { 2, "org.tavrin.test.whisperinstall" };
    Platform::Foundation::MemoryPreferences preferences;
    Platform::Foundation::ScriptedSystemInfo systemInfo;
    std::shared_ptr<TavrinMac::VentriqModelDownloader> store;

    WhisperInstallRig()
    {
        systemInfo.memoryBytes = 16'000'000'000;
        Ventriq::Networks::registerWhisperArchitectures();
        store = std::make_shared<TavrinMac::VentriqModelDownloader>(loop, pool,
            TavrinMac::VentriqModelDownloader::Settings { .dataFolder = root.path() / "data",
                .endpoint = hub.endpoint(),
                .repository = repository,
                .systemInfo = &systemInfo });
        serveRepository(hub, checkpointRepository());
    }

    fs::path variantFolder() const
    {
        return root.path() / "data" / "VentriqModels" / TavrinMac::VentriqEngine::modelVariant();
    }

    std::shared_ptr<EngineManager> start()
    {
        auto factory = std::make_shared<TavrinMac::DefaultEngineFactory>(loop, pool, store, nullptr);
        return EngineManager::create({
            .loop = loop,
            .preferences = preferences,
            .systemInfo = systemInfo,
            .diskQueue = pool,
            .factory = factory,
            .ventriqModels = store,
            .loadVADModel = {},
            .systemSpeechAvailable = [] { return false; },
            .systemSpeechLocales = {},
            .currentLocale = [] { return Platform::Locale::Locale("en_US"); },
            .applicationSupport = root.path() / "data",
        });
    }

    std::exception_ptr run(Platform::Async::Task<void> task)
    {
        auto started = Tavrin::Testing::startCapturing(loop, std::move(task));
        EXPECT_TRUE(loop.pumpUntil([&] { return started.outcome->done; }));
        return started.outcome->error;
    }
};

} // namespace

TEST(EngineManagerWhisperInstall, whisperIsDownloadedConvertedAndTranscribesOnlyOnceItsFolderIsInPlace)
{
    WhisperInstallRig rig;

    // A stale preference without the folder: the start-up load finds nothing and takes Whisper back.
    rig.preferences.setList("installedEngineIDs", { Platform::Foundation::PreferenceValue("ventriq") });
    rig.preferences.setMap("installedEngineModels",
        { { "ventriq", Platform::Foundation::PreferenceValue(TavrinMac::VentriqEngine::modelVariant()) } });
    {
        auto manager = rig.start();
        EXPECT_TRUE(rig.run(manager->loadEngineIfInstalled(EngineID::ventriq)));
        EXPECT_FALSE(manager->installedEngines().contains(EngineID::ventriq));
        EXPECT_EQ(manager->ventriqEngine(), nullptr);
    }

    // A download cut off before its last file leaves a partial folder, which is not an installed variant.
    const std::string last = fetchedCheckpointFiles().back();
    rig.hub.setReply(fileUrlPath(last), { 404, "gone", {} });
    auto manager = rig.start();
    const auto cut = rig.run(manager->download(EngineID::ventriq));
    ASSERT_TRUE(cut);
    EXPECT_NE(describe(cut).find("Download failed: Download of \u201ctokenizer_config.json\u201d failed (HTTP 404)."),
        std::string::npos)
        << describe(cut);
    EXPECT_FALSE(manager->installedEngines().contains(EngineID::ventriq));
    EXPECT_TRUE(manager->downloadingEngines().empty());
    EXPECT_FALSE(fs::exists(rig.variantFolder()));
    EXPECT_FALSE(rig.store->localFolder(TavrinMac::VentriqEngine::modelVariant()));

    // Progress goes through the download into preparing (the conversion and the load).
    std::vector<TavrinMac::DownloadProgress> seen;
    manager->setOnChange([&](EngineManager::Property property) {
        const auto& engines = manager->downloadingEngines();
        if (auto found = engines.find(EngineID::ventriq);
            property == EngineManager::Property::downloadingEngines && found != engines.end())
            seen.push_back(found->second);
    });
    rig.hub.setReply(fileUrlPath(last), { 200, checkpointRepository().back().content, {} });
    const auto failure = rig.run(manager->download(EngineID::ventriq));
    manager->setOnChange({});
    ASSERT_FALSE(failure) << describe(failure);
    EXPECT_TRUE(manager->installedEngines().contains(EngineID::ventriq));
    ASSERT_NE(manager->ventriqEngine(), nullptr);
    EXPECT_NE(manager->ventriqEngine()->pipe(), nullptr);
    EXPECT_TRUE(fs::is_regular_file(rig.variantFolder() / "tokenizer.json"));
    EXPECT_FALSE(fs::exists(rig.variantFolder().string() + ".partial")) << "the checkpoint is gone once converted";
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front().isPreparing);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& p) { return p.isPreparing; }));
    // The files fetched before the cut were kept.
    for (const auto& file : fetchedCheckpointFiles())
        EXPECT_EQ(rig.hub.hits(fileUrlPath(file)), file == last ? 2 : 1) << file;

    std::optional<std::string> text;
    std::exception_ptr transcribing;
    auto dictate = [&]() -> Platform::Async::Task<void> {
        try {
            text = co_await manager->ventriqEngine()->transcribeAudio(
                Tavrin::Testing::dictationSamples(), 16000, Platform::Locale::Locale("en_US"));
        } catch (...) {
            transcribing = std::current_exception();
        }
    };
    EXPECT_FALSE(rig.run(dictate()));
    EXPECT_FALSE(transcribing) << describe(transcribing);
    EXPECT_TRUE(text.has_value());

    // The next start loads the installed variant from disk without asking the hub anything.
    const int listings = rig.hub.hits(rootListingUrlPath());
    auto restarted = rig.start();
    const auto loading = rig.run(restarted->loadEngineIfInstalled(EngineID::ventriq));
    ASSERT_FALSE(loading) << describe(loading);
    EXPECT_TRUE(restarted->installedEngines().contains(EngineID::ventriq));
    ASSERT_NE(restarted->ventriqEngine(), nullptr);
    EXPECT_EQ(rig.hub.hits(rootListingUrlPath()), listings);
}

TEST(EngineManagerWhisperInstall, aRepositoryWithOnlyPytorchWeightsEndsInTheEmptyListingText)
{
    Tavrin::Testing::LoopbackHub hub;
    WhisperInstallRig rig;
    rig.store = std::make_shared<TavrinMac::VentriqModelDownloader>(rig.loop, rig.pool,
        TavrinMac::VentriqModelDownloader::Settings { .dataFolder = rig.root.path() / "data",
            .endpoint = hub.endpoint(),
            .repository = repository,
            .systemInfo = &rig.systemInfo });
    serveRepository(hub,
        { { "config.json", checkpointRepository()[2].content }, { "pytorch_model.bin", std::string(4096, 'p') },
            { "tokenizer.json", "{}" } });

    auto manager = rig.start();
    const auto failure = rig.run(manager->download(EngineID::ventriq));

    ASSERT_TRUE(failure);
    EXPECT_EQ(describe(failure).substr(describe(failure).find(": ") + 2),
        "Download failed: The model \u201corg/models\u201d contains no files.");
    EXPECT_EQ(hub.hits(fileUrlPath("pytorch_model.bin")), 0);
    EXPECT_FALSE(manager->installedEngines().contains(EngineID::ventriq));
}

TEST(EngineManagerWhisperInstall, aMissingRepositoryIsNamedAsThePublisherCallsIt)
{
    Tavrin::Testing::LoopbackHub hub; // serves no repository: every listing is answered 404
    WhisperInstallRig rig;
    rig.store = std::make_shared<TavrinMac::VentriqModelDownloader>(rig.loop, rig.pool,
        TavrinMac::VentriqModelDownloader::Settings { .dataFolder = rig.root.path() / "data",
            .endpoint = hub.endpoint(),
            .repository = std::nullopt,
            .systemInfo = &rig.systemInfo });

    auto manager = rig.start();
    const auto failure = rig.run(manager->download(EngineID::ventriq));

    ASSERT_TRUE(failure);
    EXPECT_EQ(describe(failure).substr(describe(failure).find(": ") + 2),
        "Download failed: The model \u201copenai/whisper-large-v3-turbo\u201d does not exist in the repository.");
    EXPECT_EQ(hub.hits(LoopbackHub::listingPath("openai/whisper-large-v3-turbo")), 1);
    EXPECT_FALSE(manager->installedEngines().contains(EngineID::ventriq));
}
