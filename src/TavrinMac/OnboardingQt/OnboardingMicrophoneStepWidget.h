// OnboardingMicrophoneStepWidget.h - the microphone step as shown: the heading with "Refresh", then
// "System Default" and one row per input device, a check mark on the chosen one.
//
// Owns its step; coming on screen lists the devices. Main thread only.
#pragma once

#include "TavrinMac/Onboarding/OnboardingMicrophoneStep.h"

#include <QWidget>

class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace TavrinMac {

struct OnboardingEnvironment;

class OnboardingMicrophoneStepWidget final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingMicrophoneStepWidget(const OnboardingEnvironment& environment, QWidget* parent = nullptr);
    ~OnboardingMicrophoneStepWidget() override;

    OnboardingMicrophoneStep& step() { return m_step; }
    QPushButton& refreshButton() const { return *m_refresh; }
    // The rows in order, "System Default" first; the chosen one is checked.
    QList<QAbstractButton*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    const OnboardingEnvironment& m_environment;
    OnboardingMicrophoneStep m_step;
    QPushButton* m_refresh;
    QWidget* m_list;
    QVBoxLayout* m_rows;
};

} // namespace TavrinMac
