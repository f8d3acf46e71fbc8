// PressableStyle.h - the press feedback of the application's small buttons: while pressed the button
// shrinks to `scale` about its centre and dims to `dim`; under Reduce Motion it only dims, at once.
#pragma once

class QAbstractButton;

namespace TavrinMac {

class DesignEnvironment;
class PressableEffect;

struct PressableStyle {
    double scale = 1;
    double dim = 1;

    // Gives `button` this feedback (replacing any graphics effect it had); the button owns the effect.
    PressableEffect* apply(QAbstractButton& button, const DesignEnvironment& environment) const;
};

} // namespace TavrinMac
