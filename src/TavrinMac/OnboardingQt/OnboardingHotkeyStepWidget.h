// OnboardingHotkeyStepWidget.h - the hotkey step as shown: the heading, the hotkey as key caps (they
// follow the hotkey service) and the hotkey recorder under them.
//
// Owns its step and its own recorder; coming on screen restarts the hotkey service when input access
// changed since it last started. Main thread only.
#pragma once

#include "TavrinMac/Onboarding/OnboardingHotkeyStep.h"

#include <QWidget>

#include <memory>

namespace TavrinMac {

class HotkeyRecorderView;
class HotkeyRecorderWidget;
class KeycapRow;
struct OnboardingEnvironment;

class OnboardingHotkeyStepWidget final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingHotkeyStepWidget(const OnboardingEnvironment& environment, QWidget* parent = nullptr);
    ~OnboardingHotkeyStepWidget() override;

    KeycapRow& keycaps() const { return *m_keycaps; }
    HotkeyRecorderWidget& recorder() const { return *m_recorderWidget; }

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    OnboardingHotkeyStep m_step;
    std::unique_ptr<HotkeyRecorderView> m_recorder;
    KeycapRow* m_keycaps;
    HotkeyRecorderWidget* m_recorderWidget;
};

} // namespace TavrinMac
