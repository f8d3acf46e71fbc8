// MacOnboardingPrimaryButton.h - the setup's main button at the foot of the window: its title in the
// inverse ink, centred across the bar, on an ink fill that fades while the button cannot be used.
#pragma once

#include <QPushButton>

namespace TavrinMac {

class DesignEnvironment;

class MacOnboardingPrimaryButton final : public QPushButton {
    Q_OBJECT

public:
    explicit MacOnboardingPrimaryButton(const DesignEnvironment& design, QWidget* parent = nullptr);

    // Shows `title` (also its accessible name) and takes clicks only when `enabled`.
    void setTitle(const QString& title, bool enabled);

private:
    const DesignEnvironment& m_design;
};

} // namespace TavrinMac
