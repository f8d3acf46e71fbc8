// FloatingBarPanel.cpp - anchors the interface's virtual table.
#include "TavrinMac/Shell/FloatingBarPanel.h"

namespace TavrinMac {

FloatingBarPanel::~FloatingBarPanel() = default;

} // namespace TavrinMac
