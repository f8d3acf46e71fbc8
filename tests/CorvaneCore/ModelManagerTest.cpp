// ModelManagerTest.cpp - the model lifecycle with a scripted loader on a manual loop: state changes and
// their reports, skipped and refused steps, failures, and one shared load for concurrent callers.
#include "CorvaneCore/ModelManager.h"

#include "Support/LogCapture.h"
#include "Support/AsyncTestSupport.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/OneShot.h"
#include "CorvaneCore/CorvaneCoreError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;
using CorvaneCore::ModelManager;
using CorvaneCore::ModelState;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Tavrin::Testing::LogCapture;

namespace {

// Answers from scripted values; a step with a gate waits until the test opens it.
class ScriptedModelLoader final : public CorvaneCore::ModelLoader {
public:
    // Stays empty unless a test sets it. A value here makes the manager take this folder as its
    // model path instead of calling downloadModels.
    std::optional<std::string> folder;
    fs::path downloadedTo = "/models/downloaded";
    bool failDownload = false;
    bool failLoad = false;
    // Copies of a OneShot share one completion: downloadModels awaits its own copy, and the test
    // completes this member to wake it.
    std::optional<OneShot<void>> downloadGate;
    int downloads = 0;
    // A load that is about to fail is recorded too, so an empty list proves that the manager did
    // not call the loader at all.
    std::vector<std::pair<fs::path, bool>> loads; // folder, prewarm mode
    int unloads = 0;

    std::optional<std::string> modelFolder() const override { return folder; }

    Task<fs::path> downloadModels(
        std::shared_ptr<CorvaneCore::ModelDownloader>, CorvaneCore::ModelDownloader::ProgressCallback) override
    {
        // Counted before the gate, so a download that is still waiting already shows up in the
        // count.
        ++downloads;
        if (downloadGate) {
            // The coroutine keeps its own handle across the suspension, so the wait does not
            // depend on the optional member staying as it was.
            OneShot<void> gate = *downloadGate;
            co_await gate;
        }
        // Tested after the gate, so a scripted failure also comes after the wait when both are
        // set.
        if (failDownload)
            throw std::runtime_error("the hub is unreachable");
        co_return downloadedTo;
    }
    Task<void> loadModels(fs::path from, bool prewarmMode) override
    {
        loads.emplace_back(from, prewarmMode);
        if (failLoad)
            throw std::runtime_error("the weights are damaged");
        co_return;
    }
    Task<void> unloadModels() override
    {
        ++unloads;
        co_return;
    }
};

// Adds nothing but a type of its own, so a difference in the logger name can come from the
// object's class alone.
class NamedManager final : public ModelManager {
public:
    using ModelManager::ModelManager;
};

// Holds a manager together with all it needs and records its state changes. The loop is declared
// first because the manager is built with it, and members are destroyed in reverse order, so the
// loop outlasts the manager.
struct ManagerRig {
    Platform::Async::ManualLoop loop;
    std::shared_ptr<ScriptedModelLoader> loader = std::make_shared<ScriptedModelLoader>();
    // The downloader is only there to satisfy the constructor: the scripted loader ignores the one
    // it is handed, so the address is not contacted.
    std::shared_ptr<ModelManager> manager = std::make_shared<ModelManager>(loop, loader,
        std::make_shared<CorvaneCore::ModelDownloader>(
            "https://hub.invalid", "tavrin/none", std::nullopt, "main", false));
    std::vector<std::pair<ModelState, ModelState>> changes;

    ManagerRig()
    {
        // The callback captures the rig's address, so a rig has to stay where it was built. Each
        // test makes its own as a local variable.
        manager->setModelStateCallback([this](ModelState from, ModelState to) { changes.emplace_back(from, to); });
    }

    // Starts the task, turns the loop until nothing is ready and returns the failure, or null on
    // success. That is why EXPECT_FALSE around a run means that the step succeeded. A result value
    // of the task is not handed back.
    template <class T> std::exception_ptr run(Task<T> task)
    {
        auto started = Tavrin::Testing::startCapturing(loop, std::move(task));
        loop.runUntilIdle();
        // A task still waiting, for example on a closed download gate, leaves the loop idle but
        // unfinished. This check reports it, since the null error would otherwise read as success.
        EXPECT_TRUE(started.outcome->done);
        return started.outcome->error;
    }
};

// Turns a captured failure into its text by rethrowing it, as an exception_ptr can't be read
// directly. Null gives an empty string; an exception not derived from std::exception passes
// through to the caller.
std::string failureMessage(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Compares whole messages, so the expected text needs the bracketed logger name as well.
bool hasLogLine(const LogCapture& log, const std::string& text)
{
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

using Changes = std::vector<std::pair<ModelState, ModelState>>;

} // namespace

TEST(ModelManager, onlyADifferentStateIsReportedWithTheOldAndTheNewValue)
{
    ManagerRig rig;
    // A new manager is already unloaded, so this sets an equal value and no report may follow.
    rig.manager->setModelState(ModelState::unloaded);
    EXPECT_TRUE(rig.changes.empty());
    rig.manager->setModelState(ModelState::downloaded);
    // The repeated value must not add a second entry to the changes compared below.
    rig.manager->setModelState(ModelState::downloaded);
    EXPECT_EQ(rig.changes, (Changes { { ModelState::unloaded, ModelState::downloaded } }));
    EXPECT_TRUE(rig.manager->isDownloadedOrLoaded());
    EXPECT_FALSE(rig.manager->isLoaded());
}

// Even without a download the manager reports downloaded before loading, so an observer sees that
// step whichever way the folder was obtained.
TEST(ModelManager, loadingWithTheLoadersFolderSkipsTheDownloadAndPassesThroughLoading)
{
    ManagerRig rig;
    rig.loader->folder = "/models/given";
    // Created before the run, so that the lines logged during it are captured.
    LogCapture log;
    EXPECT_FALSE(rig.run(rig.manager->loadModels()));
    EXPECT_EQ(rig.changes,
        (Changes { { ModelState::unloaded, ModelState::downloaded }, { ModelState::downloaded, ModelState::loading },
            { ModelState::loading, ModelState::loaded } }));
    EXPECT_EQ(rig.manager->modelPath(), fs::path("/models/given"));
    EXPECT_EQ(rig.loader->downloads, 0);
    // The false is the prewarm flag: a plain load reaches the same loader method as a prewarm and
    // differs just in this argument.
    EXPECT_EQ(rig.loader->loads, (std::vector<std::pair<fs::path, bool>> { { "/models/given", false } }));
    EXPECT_TRUE(hasLogLine(log, "[ModelManager] modelFolder is set, skipping download"));
    EXPECT_TRUE(hasLogLine(log, "[ModelManager] Models loaded successfully"));
}

// Three runs give one download and two loads. The first prewarm downloads and prewarms, the second
// finds the state prewarmed and does nothing, and the load goes from prewarmed straight to loading
// with the remembered folder.
TEST(ModelManager, prewarmingDownloadsThenPrewarmsAndALaterLoadUsesTheDownloadedFolder)
{
    ManagerRig rig;
    EXPECT_FALSE(rig.run(rig.manager->prewarmModels()));
    // Succeeds without a trace: it adds neither a state change nor a loader call to the lists
    // checked below.
    EXPECT_FALSE(rig.run(rig.manager->prewarmModels()));
    EXPECT_FALSE(rig.run(rig.manager->loadModels()));
    EXPECT_EQ(rig.changes,
        (Changes { { ModelState::unloaded, ModelState::downloading },
            { ModelState::downloading, ModelState::downloaded }, { ModelState::downloaded, ModelState::prewarming },
            { ModelState::prewarming, ModelState::prewarmed }, { ModelState::prewarmed, ModelState::loading },
            { ModelState::loading, ModelState::loaded } }));
    EXPECT_EQ(rig.loader->downloads, 1);
    EXPECT_EQ(rig.loader->loads,
        (std::vector<std::pair<fs::path, bool>> { { "/models/downloaded", true }, { "/models/downloaded", false } }));
}

TEST(ModelManager, aDownloadInAnyStateButUnloadedOnlyLogsTheStateText)
{
    // The log uses the state's display text, which can differ from the enumerator: prewarmed is
    // written as Specialized.
    const std::vector<std::pair<ModelState, const char*>> cases {
        { ModelState::loaded, "Loaded" },
        { ModelState::prewarmed, "Specialized" },
        { ModelState::downloading, "Downloading" },
    };
    for (const auto& [state, text] : cases) {
        SCOPED_TRACE(text);
        ManagerRig rig;
        // The state is set directly instead of being reached by real steps, so the download count
        // starts from zero and any call to the loader would show.
        rig.manager->setModelState(state);
        LogCapture log;
        // Skipping counts as success: the task ends without an error, unlike the refused steps in
        // the next test.
        EXPECT_FALSE(rig.run(rig.manager->downloadModels()));
        EXPECT_EQ(rig.loader->downloads, 0);
        EXPECT_TRUE(hasLogLine(
            log, "[ModelManager] Models already downloaded (state: " + std::string(text) + "), skipping download"));
    }
}

// A refusal is an error for the caller but leaves the manager as it was. Unlike a failed step, it
// does not set the state back to unloaded, because another operation may be under way in that
// state.
TEST(ModelManager, stepsThatDoNotFitTheStateAreRefusedWithTheStateText)
{
    struct Case {
        ModelState state;
        bool prewarm;
        const char* message;
    };
    // The flag picks the step: true prewarms, false loads. Prewarming is shown as Specializing in
    // the message.
    const Case cases[] = {
        { ModelState::loaded, true, "Cannot prewarm in state: Loaded" },
        { ModelState::loading, true, "Cannot prewarm in state: Loading" },
        { ModelState::unloading, true, "Cannot prewarm in state: Unloading" },
        { ModelState::prewarming, false, "Cannot load in state: Specializing" },
        { ModelState::downloading, false, "Cannot load in state: Downloading" },
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.message);
        ManagerRig rig;
        // Gives the manager a path, so that the refusal comes from the state and not from a
        // missing path.
        rig.loader->folder = "/models/given";
        rig.manager->setModelState(scenario.state);
        // Just the chosen branch is evaluated, so one task is created for each case.
        const auto failure = rig.run(scenario.prewarm ? rig.manager->prewarmModels() : rig.manager->loadModels());
        EXPECT_EQ(failureMessage(failure), scenario.message);
        EXPECT_TRUE(rig.loader->loads.empty());
        EXPECT_EQ(rig.manager->modelState(), scenario.state);
    }
    // Without a path the path test comes first.
    ManagerRig rig;
    // The loader has no folder and the state is not unloaded, so nothing supplies a path and the
    // load ends with the configuration error.
    rig.manager->setModelState(ModelState::loading);
    const auto failure = rig.run(rig.manager->loadModels());
    // The failure is rethrown to check its type as well as its text; an exception of another type
    // ends in the catch-all and fails the test.
    try {
        std::rethrow_exception(failure);
    } catch (const CorvaneCore::CorvaneCoreError& error) {
        EXPECT_EQ(
            std::string(error.what()), "No model path available. Call downloadModels() first, or provide modelFolder.");
    } catch (...) {
        ADD_FAILURE() << "not a configuration error";
    }
}

// Unloaded is the state from which a download can start, so a caller may simply try again after a
// failure. The original exception reaches the caller with its text unchanged.
TEST(ModelManager, aFailedStepSetsTheStateBackToUnloadedAndPassesTheFailureOn)
{
    {
        ManagerRig rig;
        rig.loader->failDownload = true;
        LogCapture log;
        EXPECT_EQ(failureMessage(rig.run(rig.manager->loadModels())), "the hub is unreachable");
        EXPECT_EQ(rig.changes,
            (Changes { { ModelState::unloaded, ModelState::downloading },
                { ModelState::downloading, ModelState::unloaded } }));
        // A failed download leaves no path behind, so a later step can't take an incomplete folder
        // for a model.
        EXPECT_FALSE(rig.manager->modelPath());
        EXPECT_TRUE(hasLogLine(log, "[ModelManager] Failed to download models: the hub is unreachable"));
    }
    // Prewarm and load handle a failing loader alike and differ in the verb of the log line. The
    // state falls back to unloaded and not to downloaded, even though the folder was available.
    for (const bool prewarm : { true, false }) {
        ManagerRig rig;
        rig.loader->folder = "/models/given";
        rig.loader->failLoad = true;
        LogCapture log;
        const auto failure = rig.run(prewarm ? rig.manager->prewarmModels() : rig.manager->loadModels());
        EXPECT_EQ(failureMessage(failure), "the weights are damaged");
        EXPECT_EQ(rig.manager->modelState(), ModelState::unloaded);
        EXPECT_TRUE(hasLogLine(log,
            std::string("[ModelManager] Failed to ") + (prewarm ? "prewarm" : "load")
                + " models: the weights are damaged"));
    }
}

// Unloading a manager that is merely downloaded succeeds without calling the loader and keeps the
// state. After a real load it passes through unloading to unloaded.
TEST(ModelManager, unloadingReleasesOnlyLoadedOrPrewarmedModelsAndKeepsThePath)
{
    ManagerRig rig;
    rig.manager->setModelState(ModelState::downloaded);
    EXPECT_FALSE(rig.run(rig.manager->unloadModels()));
    EXPECT_EQ(rig.loader->unloads, 0);
    EXPECT_EQ(rig.manager->modelState(), ModelState::downloaded);

    // Back to the start, so that the following load runs in full, download included.
    rig.manager->setModelState(ModelState::unloaded);
    EXPECT_FALSE(rig.run(rig.manager->loadModels()));
    // Drops the reports of the load, so the comparison below sees those of the unload alone.
    rig.changes.clear();
    EXPECT_FALSE(rig.run(rig.manager->unloadModels()));
    EXPECT_EQ(rig.loader->unloads, 1);
    EXPECT_EQ(rig.changes,
        (Changes { { ModelState::loaded, ModelState::unloading }, { ModelState::unloading, ModelState::unloaded } }));
    // The path survives the unload, but it does not spare the next download: that depends on the
    // state and on the loader's folder.
    EXPECT_EQ(rig.manager->modelPath(), fs::path("/models/downloaded"));
    // The next load downloads again: the loader gives no folder.
    EXPECT_FALSE(rig.run(rig.manager->loadModels()));
    EXPECT_EQ(rig.loader->downloads, 2);
}

// The gate holds the shared run inside its download while both callers wait for it. The first is
// then cancelled and the gate opened. If the run belonged to its first caller, the cancellation
// would take the download away from the second as well.
TEST(ModelManager, concurrentLoadsIfNeededShareOneRunThatOutlivesACancelledCaller)
{
    ManagerRig rig;
    // Has to be set before the calls start, because the loader looks for a gate once, on entering
    // the download.
    rig.loader->downloadGate = OneShot<void>();
    auto first = Tavrin::Testing::startCapturing(rig.loop, rig.manager->loadModelsIfNeeded());
    auto second = Tavrin::Testing::startCapturing(rig.loop, rig.manager->loadModelsIfNeeded());
    // Brings the shared run as far as the gate; the state check that follows proves that it is
    // waiting there.
    rig.loop.runUntilIdle();
    EXPECT_EQ(rig.manager->modelState(), ModelState::downloading);
    // Must come before the gate opens, otherwise the run could finish first and the cancellation
    // would test nothing.
    first.handle.cancel();
    rig.loader->downloadGate->complete();
    rig.loop.runUntilIdle();

    // Both callers have to end, but only the second must end without an error; how the cancelled
    // one ends is left open.
    EXPECT_TRUE(first.outcome->done && second.outcome->done);
    EXPECT_FALSE(second.outcome->error);
    // Two callers but one download and one load: the second call joined the run already under way.
    EXPECT_EQ(rig.loader->downloads, 1);
    EXPECT_EQ(rig.loader->loads.size(), 1u);
    EXPECT_TRUE(rig.manager->isLoaded());
    // Loaded: a later call returns at once.
    EXPECT_FALSE(rig.run(rig.manager->loadModelsIfNeeded()));
    EXPECT_EQ(rig.loader->loads.size(), 1u);
}

TEST(ModelManager, theLoggerNameIsTheObjectsOwnClassName)
{
    Platform::Async::ManualLoop loop;
    auto loader = std::make_shared<ScriptedModelLoader>();
    auto downloader = std::make_shared<CorvaneCore::ModelDownloader>(
        "https://hub.invalid", "tavrin/none", std::nullopt, "main", false);
    EXPECT_EQ(std::make_shared<ModelManager>(loop, loader, downloader)->loggerName(), "ModelManager");
    // loggerName is inherited unchanged, so it must take the name from the object's run-time type.
    // No loop run is needed, as nothing asynchronous is started.
    EXPECT_EQ(std::make_shared<NamedManager>(loop, loader, downloader)->loggerName(), "NamedManager");
}
