// EngineManagerWhisperInstallTest.cpp - the engine manager with the application's Whisper downloader, the
// real facade and the native networks: Whisper counts as installed once its variant folder is in place,
// never from a partial download or a stale preference, and its tokenizer comes from the hub-local folder.
#include "ModelDownloadTestSupport.h"

#include "Platform/Async/WorkerPool.h"
#include "Platform/Foundation/MemoryPreferences.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PreferenceValue.h"
#include "Platform/Foundation/SystemInfo.h"
#include "Support/PumpedLoop.h"
#include "Support/WavFile.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/EngineManager.h"
#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"
#include "Ventriq/Networks/WhisperArchitectures.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"
#include "Ventriq/TokenizerLoading.h"
#include "Ventriq/WhisperVocabularyFixture.h"

#include <cstdlib>

using namespace ModelDownloadTest;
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
    std::vector<ServedFile> variantFiles;

    WhisperInstallRig()
    {
        systemInfo.memoryBytes = 16'000'000'000;
        store = std::make_shared<TavrinMac::VentriqModelDownloader>(loop, pool,
            TavrinMac::VentriqModelDownloader::Settings {
                .dataFolder = root.path() / "data", .endpoint = hub.endpoint(), .repository = repository });
        // The hub serves the variant folder that the model tool makes from the tiny random checkpoint.
        const fs::path made = root.path() / "made";
        Ventriq::Networks::registerWhisperArchitectures();
        Ventriq::Networks::WhisperVariantFolder::make(Tavrin::Testing::fixturePath("whisper/tiny-random"), made);
        for (const auto& file : filesBelow(made))
            variantFiles.push_back({ file, readFile(made / file) });
        serveVariant(hub, TavrinMac::VentriqEngine::modelVariant(), variantFiles);
    }

    fs::path variantFolder() const
    {
        return root.path() / "data" / "VentriqModels" / TavrinMac::VentriqEngine::modelVariant();
    }

    // Where the facade looks for the tokenizer before asking any hub.
    static fs::path hubLocalTokenizerFolder()
    {
        const auto config
            = nlohmann::json::parse(readFile(Tavrin::Testing::fixturePath("whisper/tiny-random/config.json")));
        const auto variant = Ventriq::detectModelVariant(config.at("vocab_size"), config.at("d_model"));
        return Platform::Foundation::Paths::applicationData() / "models" / Ventriq::tokenizerRepository(variant);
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
        auto started = Platform::Async::Testing::startCapturing(loop, std::move(task));
        EXPECT_TRUE(loop.pumpUntil([&] { return started.outcome->done; }));
        return started.outcome->error;
    }
};

} // namespace

TEST(EngineManagerWhisperInstall, whisperIsInstalledOnlyOnceItsVariantFolderIsInPlace)
{
    WhisperInstallRig rig;
    Ventriq::Testing::writeWhisperTokenizer(
        WhisperInstallRig::hubLocalTokenizerFolder(), Ventriq::Testing::WhisperLayout::multilingual);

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

    // A download cut off after its first file leaves a partial folder, which is not an installed variant.
    const std::string last = TavrinMac::VentriqEngine::modelVariant() + "/" + rig.variantFiles.back().relativePath;
    rig.hub.setReply(fileUrlPath(last), { 404, "gone", {} });
    auto manager = rig.start();
    EXPECT_TRUE(rig.run(manager->download(EngineID::ventriq)));
    EXPECT_FALSE(manager->installedEngines().contains(EngineID::ventriq));
    EXPECT_FALSE(fs::exists(rig.variantFolder()));
    EXPECT_FALSE(rig.store->localFolder(TavrinMac::VentriqEngine::modelVariant()));

    rig.hub.setReply(fileUrlPath(last), { 200, rig.variantFiles.back().content, {} });
    const auto failure = rig.run(manager->download(EngineID::ventriq));
    ASSERT_FALSE(failure) << describe(failure);
    EXPECT_TRUE(manager->installedEngines().contains(EngineID::ventriq));
    ASSERT_NE(manager->ventriqEngine(), nullptr);
    EXPECT_NE(manager->ventriqEngine()->pipe(), nullptr);
    EXPECT_TRUE(fs::is_directory(rig.variantFolder()));
    // The files fetched before the cut were kept.
    EXPECT_EQ(rig.hub.hits(
                  fileUrlPath(TavrinMac::VentriqEngine::modelVariant() + "/" + rig.variantFiles.front().relativePath)),
        1);

    // The next start loads the installed variant from disk without asking the hub anything.
    const int listings = rig.hub.hits(listingUrlPath(TavrinMac::VentriqEngine::modelVariant()));
    auto restarted = rig.start();
    const auto loading = rig.run(restarted->loadEngineIfInstalled(EngineID::ventriq));
    ASSERT_FALSE(loading) << describe(loading);
    EXPECT_TRUE(restarted->installedEngines().contains(EngineID::ventriq));
    ASSERT_NE(restarted->ventriqEngine(), nullptr);
    EXPECT_EQ(rig.hub.hits(listingUrlPath(TavrinMac::VentriqEngine::modelVariant())), listings);
}
