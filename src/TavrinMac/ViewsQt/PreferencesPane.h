// PreferencesPane.h - the settings pane: one scrolling column of the titled sections (hotkey, sound,
// dictation, recording pill, access to type, microphone, startup) and the version footer; its
// "Dictionary" button opens the dictionary sheet. Sized for the 520×560 settings window and also
// placed in the main window.
//
// Becomes the pane's one change callback while it lives. Coming on screen refreshes the devices and
// starts the input-access poll; leaving stops it. Main thread only; the pane's logic, the recorder and
// the preferences must outlive the widget.
#pragma once

#include "TavrinMac/ViewsQt/DictionarySheet.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class DesignEnvironment;
class HotkeyRecorderView;
class HotkeyRecorderWidget;
class PreferencesView;

class PreferencesPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize windowContentSize { 520, 560 };

    PreferencesPane(std::shared_ptr<PreferencesView> preferencesView, HotkeyRecorderView& recorder,
        Platform::Foundation::Preferences& preferences, const DesignEnvironment& design, QWidget* parent = nullptr);
    ~PreferencesPane() override;

    QSize sizeHint() const override { return windowContentSize; }

    HotkeyRecorderWidget& recorder() const { return *m_recorder; }
    QCheckBox& toneSwitch() const { return *m_tone; }
    QCheckBox& paragraphsSwitch() const { return *m_paragraphs; }
    QCheckBox& liveTextSwitch() const { return *m_liveText; }
    QCheckBox& loginSwitch() const { return *m_login; }
    QComboBox& microphoneMenu() const { return *m_microphone; }
    QPushButton& dictionaryButton() const { return *m_dictionaryButton; }
    // The access section's "Allow…" and "Open Settings", shown while input access is missing.
    QPushButton& allowButton() const { return *m_allow; }
    QPushButton& openSettingsButton() const { return *m_openSettings; }
    // The open dictionary sheet, null while none.
    DictionarySheet* dictionarySheet() const { return m_sheet; }
    bool showsAccessGranted() const;
    QString footerText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* addSection(QVBoxLayout& column, const std::string& title);
    QCheckBox* addSwitch(QVBoxLayout& section, const char* title, const char* help);
    void refresh();
    void refreshDevices();

    std::shared_ptr<PreferencesView> m_view;
    Platform::Foundation::Preferences& m_preferences;
    const DesignEnvironment& m_design;
    HotkeyRecorderWidget* m_recorder = nullptr;
    QCheckBox* m_tone = nullptr;
    QCheckBox* m_paragraphs = nullptr;
    QCheckBox* m_liveText = nullptr;
    QCheckBox* m_login = nullptr;
    QComboBox* m_microphone = nullptr;
    QPushButton* m_dictionaryButton = nullptr;
    QPushButton* m_allow = nullptr;
    QPushButton* m_openSettings = nullptr;
    QWidget* m_accessGranted = nullptr;
    QWidget* m_accessMissing = nullptr;
    QLabel* m_footer = nullptr;
    QPointer<DictionarySheet> m_sheet;
};

} // namespace TavrinMac
