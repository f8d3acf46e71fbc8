// SavePanel.cpp - anchors the interface's virtual table.
#include "TavrinMac/Session/SavePanel.h"

namespace TavrinMac {

SavePanel::~SavePanel() = default;

} // namespace TavrinMac
