// SavePanel.cpp - anchors the interface's virtual table.
#include "TavrinMac/Rescue/SavePanel.h"

namespace TavrinMac {

SavePanel::~SavePanel() = default;

} // namespace TavrinMac
