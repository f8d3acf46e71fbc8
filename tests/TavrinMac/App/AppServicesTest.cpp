// The orderly end over the real services (offscreen, the test's PulseAudio): quitting during a
// dictation cancels it, waits for the capture's threads, joins the workers and writes the preferences
// before anything is destroyed.
#include "AppViewRig.h"

#include "Platform/AsyncQt/QtMainLoop.h"
#include "Platform/Audio/AudioOperation.h"
#include "Platform/Preferences/FilePreferences.h"
#include "Support/PulseAudioRig.h"
#include "TavrinMac/App/AppServices.h"
#include "TavrinMac/Shell/Fakes/FakeFloatingBarPanel.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

using namespace Tavrin::Testing;

TEST(AppServices, shutDownCancelsTheDictationWaitsForTheThreadsAndWritesThePreferencesFirst)
{
    offscreenApplication();
    Tavrin::Testing::PulseAudioRig pulse;
    Tavrin::Testing::TemporaryFolder folder;
    ::setenv("HALVO_CACHE_DIR", (folder.path() / "cache").c_str(), 1);
    Platform::Async::QtMainLoop loop;
    const auto pumpQt = [] { QApplication::processEvents(QEventLoop::AllEvents, 20); };
    auto services = std::make_unique<AppServices>(loop,
        AppServices::Locations { std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources",
            folder.path() / "preferences.json", folder.path() / "default.store" });
    std::shared_ptr<TavrinMacApp> app = TavrinMacApp::create(
        services->appEnvironment(), services->makers([](FloatingBarWindow::PanelContent content) {
            return std::make_shared<FakeFloatingBarPanel>(std::move(content));
        }));
    MacRecordingCoordinator& coordinator = *app->coordinator();

    coordinator.startRecording(Platform::Locale::Locale("en_US"), app->modelContainer(), std::nullopt);
    ASSERT_TRUE(Tavrin::Testing::pumpUntil(
        [&] { return coordinator.audioCaptureService().isRecording(); }, pumpQt, std::chrono::seconds(30)))
        << "the capture did not start";
    services->preferences().setString("probe", "written before the end");

    services->shutDown(app.get());
    // Nothing is destroyed yet, and everything that could still run has ended.
    EXPECT_EQ(coordinator.state(), RecordingState::idle());
    EXPECT_FALSE(coordinator.audioCaptureService().isRecording());
    EXPECT_EQ(Platform::Audio::runningAudioOperations(), 0u) << "a capture thread outlived the end";
    std::ifstream file(folder.path() / "preferences.json");
    const nlohmann::json written
        = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written.value("probe", ""), "written before the end");

    app.reset();
    services.reset();
    ::unsetenv("HALVO_CACHE_DIR");
}
