// The settings window and the main window's panes over the real logic objects on fakes: the settings
// switches read and write the preferences and reach the input-access opener, a saved dictation shows
// in the history pane, the window's selected transcript and the history detail follow each other, and
// the language and model panes follow the engine manager. How the panes look, in light and in dark, is
// AppearanceDisplayTest's.
#include "PanesRig.h"

#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "TavrinMac/App/MainWindowView.h"
#include "TavrinMac/App/PaneFactory.h"
#include "TavrinMac/App/PaneHeader.h"
#include "TavrinMac/App/SceneHost.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Library/TranscriptStore.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/HistoryPane.h"
#include "TavrinMac/ViewsQt/LanguagePane.h"
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"
#include "TavrinMac/ShellQt/GrainedBackground.h"
#include "TavrinMac/ViewsQt/PreferencesPane.h"

#include <QCheckBox>
#include <QPushButton>

using namespace Tavrin::Testing;

TEST(PaneFactory, theSettingsWindowShowsTheSettingsPaneOverThePreferences)
{
    PanesRig p;
    p.rig.d.preferences.setFlag("keyClickEnabled", false);
    p.rig.d.preferences.setFlag("pillLivePreviewEnabled", true);
    p.scenes.openSettings();
    QWidget* window = p.scenes.settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(SceneHost::settingsWidth, SceneHost::settingsHeight));
    auto* pane = window->findChild<PreferencesPane*>();
    ASSERT_TRUE(pane) << "the window is no longer an empty place";
    EXPECT_FALSE(pane->toneSwitch().isChecked());
    EXPECT_TRUE(pane->liveTextSwitch().isChecked());
    EXPECT_EQ(pane->footerText(), "tavrin 2.3.4 (56)");

    pane->toneSwitch().click();
    EXPECT_EQ(p.rig.d.preferences.flag("keyClickEnabled"), true);

    // Without input access "Allow…" asks for it (the help page) and "Open Settings" opens the settings.
    QApplication::processEvents();
    pane->allowButton().click();
    EXPECT_EQ(p.accessHelpOpened, 1);
    EXPECT_EQ(p.accessSettingsOpened, 0);
    pane->openSettingsButton().click();
    EXPECT_EQ(p.accessSettingsOpened, 1);

    // A second settings window after the first closed has its own recorder and pane.
    window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(p.scenes.settingsWindow(), nullptr);
    p.scenes.openSettings();
    ASSERT_TRUE(p.scenes.settingsWindow());
    EXPECT_TRUE(p.scenes.settingsWindow()->findChild<PreferencesPane*>()->toneSwitch().isChecked());
}

TEST(PaneFactory, aDictationSavedToTheStoreAppearsInTheOpenHistoryPane)
{
    PanesRig p;
    MainWindowView& window = p.openMain(MainPane::history);
    auto* history = p.shownPane<HistoryPane>(window);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->showsEmptyState());

    p.save("Buy bread on the way home.");
    EXPECT_FALSE(history->showsEmptyState());
    ASSERT_EQ(history->history().transcripts().size(), 1u);
    EXPECT_EQ(history->history().transcripts().front().text(), "Buy bread on the way home.");

    // Away and back: the new history pane is the one the store tells.
    window.selectPane(MainPane::models);
    history = nullptr;
    window.selectPane(MainPane::history);
    history = p.shownPane<HistoryPane>(window);
    ASSERT_TRUE(history);
    p.save("Second note.");
    EXPECT_EQ(history->history().transcripts().size(), 2u);
}

TEST(PaneFactory, eachSidebarPaneShowsItsViewOverTheEngineManager)
{
    PanesRig p;
    MainWindowView& window = p.openMain(MainPane::language);
    auto* language = p.shownPane<LanguagePane>(window);
    ASSERT_TRUE(language);
    EXPECT_EQ(language->showsEmptyState(), language->rowButtons().isEmpty());

    window.selectPane(MainPane::models);
    auto* models = p.shownPane<ModelCatalogPane>(window);
    ASSERT_TRUE(models);
    EXPECT_EQ(p.shownPane<LanguagePane>(window), nullptr) << "one pane at a time";
    EXPECT_TRUE(models->card(EngineID::parakeetTDT));
    // Under its "Models" header, on the grain.
    auto* modelsHeader = window.detail()->findChild<PaneHeader*>();
    ASSERT_TRUE(modelsHeader);
    EXPECT_EQ(modelsHeader->title(), "Models");
    ASSERT_TRUE(models->parentWidget());
    EXPECT_TRUE(models->parentWidget()->findChild<GrainedBackground*>(QString(), Qt::FindDirectChildrenOnly));

    window.selectPane(MainPane::settings);
    ASSERT_TRUE(p.shownPane<PreferencesPane>(window));
    auto* header = window.detail()->findChild<PaneHeader*>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title(), "Settings");
}

TEST(PaneFactory, theWindowsSelectedTranscriptAndTheHistoryDetailFollowEachOther)
{
    PanesRig p;
    p.save("Call the plumber.");
    p.save("Buy bread.");
    MainWindowView& window = p.openMain(MainPane::history);
    auto* history = p.shownPane<HistoryPane>(window);
    ASSERT_TRUE(history);
    const auto rowOf = [&](const std::string& text) {
        for (int row = 0; row < history->model().rowCount(); ++row)
            if (auto transcript = history->model().transcriptAt(row); transcript && transcript->text() == text)
                return row;
        return -1;
    };
    const auto shownText = [&] {
        if (history->detailView())
            return history->detailView()->bodyText().toStdString();
        return std::string(history->showsMissingPage() ? "<empty page>" : "<list>");
    };

    // Opening a row writes the window's selection.
    history->openRow(rowOf("Call the plumber."));
    ASSERT_TRUE(window.selectedTranscriptID());
    EXPECT_EQ(window.selectedTranscriptID(), history->model().transcriptAt(rowOf("Call the plumber."))->id());
    EXPECT_EQ(shownText(), "Call the plumber.");

    // A dictation saved meanwhile reloads the list; the detail and the selection stay.
    p.save("A third note.");
    EXPECT_EQ(history->history().transcripts().size(), 3u);
    EXPECT_EQ(shownText(), "Call the plumber.");
    EXPECT_EQ(window.selectedTranscriptID(), history->model().transcriptAt(rowOf("Call the plumber."))->id());

    // The detail's way back empties it; the window's value opens another detail.
    history->detailView()->backButton().click();
    EXPECT_EQ(window.selectedTranscriptID(), std::nullopt);
    EXPECT_EQ(shownText(), "<list>");
    window.setSelectedTranscriptID(history->model().transcriptAt(rowOf("Buy bread."))->id());
    EXPECT_EQ(shownText(), "Buy bread.");

    // A click on the history row of the sidebar, the pane already shown, returns to the list.
    window.sidebarRow(MainPane::history)->click();
    EXPECT_EQ(p.shownPane<HistoryPane>(window), history) << "the same pane";
    EXPECT_EQ(shownText(), "<list>");
    EXPECT_EQ(window.selectedTranscriptID(), std::nullopt);

    // A selection naming a record deleted elsewhere shows an empty page and stays until the way back.
    const Transcript third = *history->model().transcriptAt(rowOf("A third note."));
    window.setSelectedTranscriptID(third.id());
    ASSERT_EQ(shownText(), "A third note.");
    p.rig.d.store->removeAndSave(third);
    EXPECT_EQ(shownText(), "<empty page>");
    EXPECT_EQ(window.selectedTranscriptID(), third.id());
    history->missingPageBackButton().click();
    EXPECT_EQ(shownText(), "<list>");
    EXPECT_EQ(window.selectedTranscriptID(), std::nullopt);
}
