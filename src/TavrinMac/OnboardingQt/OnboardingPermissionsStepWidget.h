// OnboardingPermissionsStepWidget.h - the permissions step as shown: one card with the microphone row
// and the access-to-type row (with its two hints while access is missing), and the note under it.
//
// Owns its step; the step polls while this widget is on screen. The microphone counts as allowed when
// the sound server lists an input. Main thread only.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace TavrinMac {

class OnboardingPermissionsStep;
struct OnboardingEnvironment;

class OnboardingPermissionsStepWidget final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingPermissionsStepWidget(const OnboardingEnvironment& environment, QWidget* parent = nullptr);
    ~OnboardingPermissionsStepWidget() override;

    OnboardingPermissionsStep& step() const { return *m_step; }
    bool showsMicrophoneAllowed() const;
    bool showsAccessAllowed() const;
    bool showsAccessHints() const;
    QPushButton& microphoneSettingsButton() const { return *m_microphoneSettings; }
    QPushButton& allowAccessButton() const { return *m_allowAccess; }
    QPushButton& accessSettingsButton() const { return *m_accessSettings; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    QWidget* permissionRow(const char* symbol, const QString& title, const QString& subtitle, QWidget* control);

    const OnboardingEnvironment& m_environment;
    std::shared_ptr<OnboardingPermissionsStep> m_step;
    QWidget* m_microphoneAllowed;
    QPushButton* m_microphoneSettings;
    QWidget* m_accessAllowed;
    QWidget* m_accessMissing;
    QPushButton* m_allowAccess;
    QPushButton* m_accessSettings;
    QWidget* m_hints;
    QLabel* m_note;
};

} // namespace TavrinMac
