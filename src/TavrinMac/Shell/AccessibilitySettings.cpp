// AccessibilitySettings.cpp - anchors the interface's virtual table.
#include "TavrinMac/Shell/AccessibilitySettings.h"

namespace TavrinMac {

AccessibilitySettings::~AccessibilitySettings() = default;

} // namespace TavrinMac
