// PopoverContentView.h - the tray popover: the session's status, the record button, the language and
// microphone menus, and History, Settings and Quit.
//
// Main thread only. The logic is the shell's PopoverModel and PopoverStatus; this widget lays them out,
// follows the coordinator, its capture service and the engine manager through their change relays and
// the stored microphone through the preferences, and reads the newest stored dictation when the state
// changes or the popover is shown.
#pragma once

#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Dictation/RecordingError.h"
#include "TavrinMac/Shell/MainPane.h"
#include "TavrinMac/Shell/PopoverModel.h"
#include "TavrinMac/Shell/PopoverStatus.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QComboBox;
class QVBoxLayout;

namespace Platform::Desktop {
class Pasteboard;
}

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class TranscriptStore;

class PopoverContentView final : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        Platform::Async::MainLoop& loop;
        DesignEnvironment& design;
        std::shared_ptr<MacRecordingCoordinator> coordinator;
        // The store's main context: dictations are saved there and the newest one is shown.
        std::shared_ptr<TranscriptStore> store;
        Platform::Foundation::Preferences& preferences;
        Platform::Audio::AudioCaptureBackend& captureBackend;
        Platform::Desktop::Pasteboard& pasteboard;
        // Relays of the coordinator, its capture service and the engine manager; they outlive the view.
        ChangeRelay& coordinatorChanges;
        ChangeRelay& captureChanges;
        ChangeRelay& engineChanges;
        // Closes the popover (its window).
        std::function<void()> dismiss;
        std::function<void(MainPane)> openMainWindow;
        std::function<void()> activateApplication;
        std::function<void()> openSettings;
        std::function<void()> terminate;
    };

    static constexpr int width = 320;

    explicit PopoverContentView(Environment environment, QWidget* parent = nullptr);
    ~PopoverContentView() override;

    // Each time the popover is shown: the microphones again (the stored choice falls back to the system
    // default when its device is gone) and the newest dictation.
    void refreshAudioDevices();

    // What the status area shows now.
    const PopoverStatus& status() const { return m_status; }
    QWidget* statusWidget() const { return m_statusWidget; }
    QAbstractButton* recordButton() const { return m_recordButton; }
    QComboBox* languageMenu() const { return m_languageMenu; }
    QComboBox* microphoneMenu() const { return m_microphoneMenu; }
    QAbstractButton* historyButton() const { return m_historyButton; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    QAbstractButton* quitButton() const { return m_quitButton; }

    // The error's message in the danger colour (three lines at most) and, when no model is installed,
    // "Open Model Catalog", which runs `openModelCatalog`.
    static QWidget* errorBlock(
        const RecordingError& error, const DesignEnvironment& design, std::function<void()> openModelCatalog);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void coordinatorChanged(int property);
    void refreshStatus();
    void refreshRecordButton();
    void refreshLanguages();
    void refreshMicrophones();
    QWidget* makeStatusWidget();

    Environment m_environment;
    PopoverModel m_model;
    PopoverStatus m_status;
    std::optional<int> m_statusStateKind;
    QVBoxLayout* m_statusArea = nullptr;
    QWidget* m_statusWidget = nullptr;
    QAbstractButton* m_recordButton = nullptr;
    QComboBox* m_languageMenu = nullptr;
    QComboBox* m_microphoneMenu = nullptr;
    QAbstractButton* m_historyButton = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    QAbstractButton* m_quitButton = nullptr;
    bool m_updatingMenus = false;
    // The stored microphone: chosen elsewhere while this view is open, the menu shows it.
    Platform::Foundation::PreferenceObservation m_microphoneChoice;
    // While this view stores the choice itself (the menu is already right).
    bool m_storingMicrophone = false;
};

} // namespace TavrinMac
