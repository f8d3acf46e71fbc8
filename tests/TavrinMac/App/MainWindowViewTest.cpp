// The main window offscreen: its minimum size and sidebar width, the pane preference and the sidebar,
// and open requests that close a transcript detail and centre the window on the pointer's screen.
#include "AppViewRig.h"

#include "TavrinMac/App/MainWindowView.h"
#include "TavrinMac/App/PaneHeader.h"
#include "TavrinMac/App/SceneHost.h"

#include <QAbstractButton>

using namespace Tavrin::Testing;

namespace {

MainWindowView::Environment windowEnvironment(AppViewRig& rig, std::vector<std::string>* activations = nullptr)
{
    return { rig.d.preferences, *rig.design,
        WindowPlacement { rig.d.loop, rig.screens,
            [activations] {
                if (activations)
                    activations->push_back("activate");
            } },
        nullptr, nullptr };
}

} // namespace

TEST(MainWindowView, keepsItsMinimumSizeAndA200PixelSidebar)
{
    AppViewRig rig;
    MainWindowView view(windowEnvironment(rig));
    view.show();
    view.resize(600, 400);
    QApplication::processEvents();
    EXPECT_GE(view.width(), 720);
    EXPECT_GE(view.height(), 520);
    EXPECT_EQ(view.sidebar()->width(), 200);
    view.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(view.sidebar()->width(), 200);
}

TEST(MainWindowView, followsThePanePreferenceAndAnUnknownValueMeansHistory)
{
    AppViewRig rig;
    rig.d.preferences.setString(MainPanes::preferenceKey, "History");
    MainWindowView view(windowEnvironment(rig));
    EXPECT_EQ(view.currentPane(), MainPane::history);
    EXPECT_TRUE(view.isHighlighted(MainPane::history));
    EXPECT_EQ(rig.d.preferences.string(MainPanes::preferenceKey), std::optional<std::string>("History"))
        << "the stored value stays as it is";
    EXPECT_EQ(view.windowTitle(), "History — Tavrin") << "named apart from the popover's window";

    // Any writer of the preference moves the window; the models pane has its header.
    rig.d.preferences.setString(MainPanes::preferenceKey, "models");
    EXPECT_TRUE(view.isHighlighted(MainPane::models));
    EXPECT_FALSE(view.isHighlighted(MainPane::history));
    auto* header = view.detail()->findChild<PaneHeader*>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title(), "Models");
    EXPECT_EQ(view.windowTitle(), "Models — Tavrin");

    // A click on the row of the pane shown closes an open detail; the pane stays.
    view.setSelectedTranscriptID(Platform::Foundation::Uuid::random());
    view.sidebarRow(MainPane::models)->click();
    EXPECT_EQ(view.selectedTranscriptID(), std::nullopt);
    EXPECT_EQ(view.currentPane(), MainPane::models);
    view.sidebarRow(MainPane::settings)->click();
    EXPECT_EQ(rig.d.preferences.string(MainPanes::preferenceKey), std::optional<std::string>("settings"));
}

TEST(MainWindowView, modelsRequestWithADetailOpenClearsItAndCentresOnThePointersScreen)
{
    AppViewRig rig;
    rig.screens.displays.push_back(Screen { "side", { 1280, 0, 1920, 1080 }, { 1280, 30, 1920, 1050 }, 1 });
    std::vector<std::string> activations;
    SceneHost scenes(windowEnvironment(rig, &activations));
    EXPECT_EQ(MainWindowView::trackedMainWindow(), nullptr);

    scenes.openMainWindow(MainPane::history);
    auto* view = qobject_cast<MainWindowView*>(scenes.mainWindow());
    ASSERT_TRUE(view);
    rig.d.loop.runUntilIdle();
    EXPECT_EQ(MainWindowView::trackedMainWindow(), view);
    view->setSelectedTranscriptID(Platform::Foundation::Uuid::random());

    rig.screens.pointer = { 2000, 500 };
    activations.clear();
    scenes.openMainWindow(MainPane::models);
    EXPECT_EQ(scenes.mainWindow(), view) << "the one main window is reused";
    EXPECT_EQ(view->selectedTranscriptID(), std::nullopt);
    EXPECT_EQ(view->currentPane(), MainPane::models);
    rig.d.loop.runUntilIdle();
    const QSize size = view->frameGeometry().size();
    EXPECT_EQ(view->pos(), QPoint(int(1280 + 960 - size.width() * 0.5), int(30 + 525 - size.height() * 0.5)))
        << "centred in the usable area of the screen under the pointer";
    EXPECT_EQ(activations, std::vector<std::string> { "activate" });
    delete view;
    EXPECT_EQ(MainWindowView::trackedMainWindow(), nullptr) << "the reference is weak";
}
