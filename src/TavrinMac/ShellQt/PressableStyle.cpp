// PressableStyle.cpp - installs the press effect on a button.
#include "TavrinMac/ShellQt/PressableStyle.h"

#include "TavrinMac/ShellQt/PressableEffect.h"

#include <QAbstractButton>

namespace TavrinMac {

PressableEffect* PressableStyle::apply(QAbstractButton& button, const DesignEnvironment& environment) const
{
    auto* effect = new PressableEffect(button, environment, scale, dim);
    button.setGraphicsEffect(effect);
    return effect;
}

} // namespace TavrinMac
