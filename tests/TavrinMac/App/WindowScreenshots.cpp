// WindowScreenshots.cpp - renders the application's windows as it makes them (the main window on each
// pane and the settings pane across a change of appearance, a history row's menu and the delete
// confirmation, the settings window, the popover's fallback
// window with its open menus, the error block, the save dialog), light and dark, into PNG files for a person to look at
// (make screenshots). Not a test: it checks nothing.
#include "PanesRig.h"

#include "TavrinMac/App/PopoverContentView.h"
#include "TavrinMac/App/TrayItem.h"
#include "TavrinMac/Dictation/RecordingError.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "TavrinMac/ShellQt/QtSavePanel.h"
#include "TavrinMac/ShellQt/WindowPalette.h"
#include "TavrinMac/ViewsQt/DeleteConfirmation.h"
#include "TavrinMac/ViewsQt/HistoryPane.h"
#include "TavrinMac/ViewsQt/PreferencesPane.h"
#include "Support/Desktop/Screenshots.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include <filesystem>
#include <iostream>

using namespace Tavrin::Testing;

namespace {

// The request is a parameter, not a temporary of the co_await expression (g++ 12).
Platform::Async::Task<void> askForDestination(SavePanel& panel, SavePanel::Request request)
{
    std::optional<std::filesystem::path> chosen = co_await panel.chooseDestination(std::move(request));
    (void)chosen;
}

void shootMenu(QComboBox& menu, const std::filesystem::path& file)
{
    menu.showPopup();
    QCoreApplication::processEvents();
    if (QWidget* popup = menu.view()->window(); popup && popup->isVisible())
        saveGrab(*popup, file);
    menu.hidePopup();
}

void renderWindows(bool dark, const std::filesystem::path& folder)
{
    const std::string theme = dark ? "-dark.png" : "-light.png";
    PanesRig p;
    p.rig.appearance.setDark(dark);
    WindowPalette palette(*p.rig.design);
    p.save("Remember to send the quarterly figures before Friday, and copy Dana on the thread.");
    p.save("Short note.");

    MainWindowView& window = p.openMain(MainPane::history);
    window.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    window.show();
    for (MainPane pane : MainPanes::allCases) {
        window.selectPane(pane);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        saveGrab(window, folder / ("main-" + std::string(MainPanes::rawValue(pane)) + theme));
    }
    // The settings pane shown while the desktop changes to the other appearance, and back.
    window.selectPane(MainPane::settings);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    p.rig.appearance.setDark(!dark);
    QApplication::processEvents();
    saveGrab(window, folder / (std::string("main-settings-switched-to") + (dark ? "-light.png" : "-dark.png")));
    p.rig.appearance.setDark(dark);
    QApplication::processEvents();
    // The history pane's row menu and the confirmation of a delete.
    window.selectPane(MainPane::history);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (auto* history = window.detail()->findChild<HistoryPane*>()) {
        if (QMenu* menu = history->openRowMenu(1, QPoint(400, 200))) {
            saveGrab(*menu, folder / ("history-row-menu" + theme));
            menu->close();
        }
    }
    if (QMessageBox* confirmation = DeleteConfirmation::open(
            &window, [] {}, [] {})) {
        saveGrab(*confirmation, folder / ("delete-confirmation" + theme));
        confirmation->reject();
    }
    window.close();

    p.scenes.openSettings();
    if (QWidget* settings = p.scenes.settingsWindow()) {
        saveGrab(*settings, folder / ("settings-window" + theme));
        if (auto* microphone = settings->findChild<PreferencesPane*>())
            shootMenu(microphone->microphoneMenu(), folder / ("settings-microphone-menu" + theme));
        settings->close();
    }

    auto iconModel = MenuBarIconModel::create(p.rig.d.loop);
    std::unique_ptr<ChangeRelay> iconChanges(ChangeRelay::follow(*iconModel));
    PopoverContentView* popover = nullptr;
    TrayItem tray({ .loop = p.rig.d.loop,
        .design = *p.rig.design,
        .iconModel = iconModel,
        .iconChanges = *iconChanges,
        .makeContent =
            [&](std::function<void()> dismiss, QWidget* parent) {
                PopoverContentView::Environment environment = p.rig.popoverEnvironment();
                environment.dismiss = std::move(dismiss);
                popover = new PopoverContentView(std::move(environment), parent);
                return popover;
            },
        .onShown = [] {},
        .isTrayAvailable = [] { return false; } });
    tray.show();
    QCoreApplication::processEvents();
    if (QWidget* fallback = tray.fallbackWindow()) {
        saveGrab(*fallback, folder / ("popover-window" + theme));
        shootMenu(*popover->languageMenu(), folder / ("popover-language-menu" + theme));
        shootMenu(*popover->microphoneMenu(), folder / ("popover-microphone-menu" + theme));
        fallback->hide();
    }

    for (const auto& [name, error] : { std::pair { "model-missing", RecordingError::modelMissing() },
             std::pair { "no-text", RecordingError::noTextRecognized() } }) {
        QWidget* block = PopoverContentView::errorBlock(error, *p.rig.design, [] {});
        block->setFixedWidth(PopoverContentView::width);
        block->adjustSize();
        block->show();
        saveGrab(*block, folder / ("popover-error-" + std::string(name) + theme));
        delete block;
    }

    QtSavePanel savePanel;
    Platform::Async::startTask(
        p.rig.d.loop, askForDestination(savePanel, { "Tavrin Rescue 2026-03-30 0930.wav", FileContentType::wav() }));
    p.rig.d.loop.runUntilIdle();
    if (QFileDialog* dialog = savePanel.openDialog()) {
        dialog->resize(720, 480);
        saveGrab(*dialog, folder / ("save-dialog" + theme));
        dialog->reject();
    }
    p.rig.d.loop.runUntilIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    offscreenApplication();
    const std::filesystem::path folder = argc > 1 ? argv[1] : "build/screenshots";
    std::filesystem::create_directories(folder);
    renderWindows(false, folder);
    renderWindows(true, folder);
    std::cout << "window screenshots in " << folder << "\n";
    return 0;
}
