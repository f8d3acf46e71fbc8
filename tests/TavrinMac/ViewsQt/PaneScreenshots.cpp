// PaneScreenshots.cpp - renders the settings and library panes, light and dark, into PNG files for a
// person to look at (make screenshots). Not a test: it checks nothing.
#include "Platform/Audio/Fakes/FakeAudioCaptureBackend.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "Platform/Desktop/Fakes/FakePasteboard.h"
#include "Platform/Desktop/Keys/KeyboardLayout.h"
#include "Support/HotkeyTestRig.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/Shell/Fakes/FakeAccessibilitySettings.h"
#include "TavrinMac/Shell/Fakes/FakeAppearance.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Text/ReplacementRule.h"
#include "Support/CatalogTestSupport.h"
#include "Support/HistoryTestSupport.h"
#include "TavrinMac/Views/HotkeyRecorderView.h"
#include "TavrinMac/Views/ModelCatalogView.h"
#include "TavrinMac/Views/PreferencesView.h"
#include "TavrinMac/ViewsQt/DictionarySheet.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/HistoryPane.h"
#include "TavrinMac/ViewsQt/LanguagePane.h"
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"
#include "TavrinMac/ViewsQt/PreferencesPane.h"
#include "Support/Desktop/Screenshots.h"

#include <QApplication>
#include <QMenu>

#include <filesystem>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

// Hides the widget again afterwards, so a pane can be put into another state and shot once more,
// as the history pane is.
void shoot(QWidget& widget, QSize size, const std::filesystem::path& file)
{
    widget.resize(size);
    widget.show();
    saveGrab(widget, file);
    widget.hide();
}

// Renders one colour mode. Each block builds its own rig and panes and destroys them before the
// next starts, while the design and palette made first serve all of them.
void renderAll(bool dark, const std::filesystem::path& folder)
{
    FakeAppearance appearance;
    appearance.setDark(dark);
    FakeAccessibilitySettings accessibility;
    DesignEnvironment design(appearance, accessibility, nullptr);
    WindowPalette palette(design);
    const std::string suffix = dark ? "-dark.png" : "-light.png";

    {
        HotkeyRig hotkeys;
        hotkeys.started();
        auto layout = Platform::Desktop::KeyboardLayout::fromNames("us");
        // The recorder gets a bare pointer to the layout, so `layout` is declared first and
        // outlives it.
        HotkeyRecorderView recorder(
            { *hotkeys.service, hotkeys.preferences, layout.get(), [] { return false; }, [] {} });
        Platform::Audio::FakeAudioCaptureBackend audio;
        Platform::Desktop::FakeLoginItem login;
        auto view
            = PreferencesView::create({ hotkeys.loop, hotkeys.preferences, audio, login, [] { return false; }, [] {} });
        PreferencesPane pane(view, recorder, hotkeys.preferences, design);
        shoot(pane, PreferencesPane::windowContentSize, folder / ("preferences" + suffix));
        // The rules are stored before the sheet is built on the same preferences, so that it has
        // entries to show.
        ReplacementRule::saveAll(hotkeys.preferences,
            { { Platform::Foundation::Uuid::random(), "tavern", "Tavrin" },
                { Platform::Foundation::Uuid::random(), "cafe", "Café" } });
        DictionarySheet sheet(hotkeys.preferences, design);
        shoot(sheet, QSize(420, 420), folder / ("dictionary" + suffix));
    }
    {
        // A fixed time makes headings and relative times come out alike on every run.
        HistoryRig history(utc(2026, 3, 30, 12));
        history.add("Remember to send the quarterly figures before Friday, and copy Dana on the thread.",
            utc(2026, 3, 30, 11, 40), 12.4);
        history.add("Short note.", utc(2026, 3, 30, 8), 2);
        history.add("Yesterday's idea about the garden shed.", utc(2026, 3, 29, 17), 8.2);
        // Blank text, for which TranscriptFormats::preview() gives its placeholder.
        history.add("   ", utc(2026, 3, 12, 9), 1);
        Platform::Async::ManualLoop loop;
        Platform::Desktop::FakePasteboard pasteboard;
        HistoryPane pane({ history.store, *history.formatter, [&] { return history.now; } }, loop, pasteboard, design);
        // "Short note." just copied from its menu: its row shows the badge.
        if (QMenu* menu = pane.openRowMenu(3, QPoint())) {
            menu->actions().front()->trigger();
            menu->close();
        }
        shoot(pane, QSize(640, 520), folder / ("history" + suffix));
        // The newest recording, right below today's heading.
        pane.openRow(1);
        shoot(pane, QSize(640, 520), folder / ("history-detail" + suffix));
        pane.showList();
        // No event loop is running here, so deletions put off with deleteLater() have to be
        // carried out by hand. This happens while the store, loop and pasteboard of this block
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    {
        CatalogRig catalog;
        catalog.systemSpeech = false;
        // Stored before the start, so the language list is drawn with a choice already made.
        catalog.preferences.setString("selectedLocaleIdentifier", "de_DE");
        EngineManager& manager = catalog.start();
        // Declared before the panes and so destroyed after them; the relay they are given is tied
        // to this owner.
        QObject owner;
        ChangeRelay* relay = ChangeRelay::follow(manager, &owner);
        LanguagePane languages(manager, relay, design);
        shoot(languages, QSize(520, 560), folder / ("languages" + suffix));
        ModelCatalogPane models(
            ModelCatalogView::create(catalog.loop, catalog.manager, Platform::Locale::Locale("en_US")), relay, design);
        shoot(models, QSize(640, 640), folder / ("models" + suffix));
    }
    // Carries out deletions that the last block left behind, while the design is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// renderAll is handed over as a callback that takes the colour mode and the target folder.
int main(int argc, char** argv) { return runScreenshots(argc, argv, "pane screenshots", renderAll); }
