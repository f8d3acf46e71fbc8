// TonePlayer.cpp - anchors the interface's virtual table.
#include "TavrinMac/Feedback/TonePlayer.h"

namespace TavrinMac {

TonePlayer::~TonePlayer() = default;

} // namespace TavrinMac
