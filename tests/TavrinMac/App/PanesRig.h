// PanesRig.h - the main window and the settings window over the real pane factory and the app view
// rig's objects: the hotkey service on fake hot keys, a fake login item, and counters of the input-access
// actions the panes ask for.
#pragma once

#include "AppViewRig.h"

#include "Platform/Desktop/Fakes/FakeHotKeys.h"
#include "Platform/Desktop/Fakes/FakeLoginItem.h"
#include "TavrinMac/App/MainWindowView.h"
#include "TavrinMac/App/PaneFactory.h"
#include "TavrinMac/App/SceneHost.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Library/TranscriptStore.h"

#include <QApplication>

namespace Tavrin::Testing {

struct PanesRig {
    AppViewRig rig;
    Platform::Desktop::FakeHotKeys hotKeys;
    std::shared_ptr<GlobalHotkeyService> hotkeyService
        = GlobalHotkeyService::create(GlobalHotkeyService::Environment { rig.d.loop, rig.d.preferences, nullptr,
            hotKeys, rig.d.workspace, rig.d.notifications, [this] { return inputAccessGranted; } });
    Platform::Desktop::FakeLoginItem loginItem;
    bool inputAccessGranted = false;
    int accessSettingsOpened = 0;
    int accessHelpOpened = 0;
    Transcript::Date now = std::chrono::system_clock::now();
    PaneFactory panes { {
        .loop = rig.d.loop,
        .preferences = rig.d.preferences,
        .design = *rig.design,
        .store = *rig.d.store,
        .pasteboard = rig.d.pasteboard,
        .audioBackend = rig.d.backend,
        .loginItem = loginItem,
        .engineManager = rig.d.manager,
        .engineChanges = rig.engineChanges.get(),
        .hotkeyService = hotkeyService,
        .keyboardLayout = nullptr,
        .isInputAccessGranted = [this] { return inputAccessGranted; },
        .openAccessSettings = [this] { ++accessSettingsOpened; },
        .locale = Platform::Locale::Locale("en_US"),
        .now = [this] { return now; },
        .version = "2.3.4",
        .buildNumber = "56",
        .requestInputAccess = [this] { ++accessHelpOpened; },
    } };
    SceneHost scenes { MainWindowView::Environment { rig.d.preferences, *rig.design,
        WindowPlacement { rig.d.loop, rig.screens, [] {} }, hotkeyService, nullptr, &panes } };

    MainWindowView& openMain(MainPane pane)
    {
        scenes.openMainWindow(pane);
        rig.d.loop.runUntilIdle();
        return *qobject_cast<MainWindowView*>(scenes.mainWindow());
    }

    void save(const std::string& text)
    {
        Transcript transcript = TranscriptStore::makeDictation(text, now, 1.0);
        rig.d.store->insert(transcript);
        rig.d.store->save();
    }

    template <typename Pane> Pane* shownPane(MainWindowView& window)
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.detail()->findChild<Pane*>();
    }
};

} // namespace Tavrin::Testing
