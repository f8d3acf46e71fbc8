// OnboardingFinishPage.h - the closing page: the hotkey as key caps (following the hotkey service),
// how to dictate with it, and the "Open Tavrin at login" switch.
//
// The switch shows the flow's value and hands each flip to it; a failed registration comes back as a
// change of the flow, which the window passes on through refresh(). Main thread only.
#pragma once

#include <QWidget>

class QCheckBox;

namespace TavrinMac {

class KeycapRow;
class MacOnboardingView;
struct OnboardingEnvironment;

class OnboardingFinishPage final : public QWidget {
    Q_OBJECT

public:
    OnboardingFinishPage(const OnboardingEnvironment& environment, MacOnboardingView& flow, QWidget* parent = nullptr);

    KeycapRow& keycaps() const { return *m_keycaps; }
    QCheckBox& loginSwitch() const { return *m_login; }

public slots:
    // Takes the switch from the flow and the caps from the hotkey service.
    void refresh();

private:
    const OnboardingEnvironment& m_environment;
    MacOnboardingView& m_flow;
    KeycapRow* m_keycaps;
    QCheckBox* m_login;
};

} // namespace TavrinMac
