// FeedbackTone.h - whether feedback tones are wanted, and playing one the way the session does.
#pragma once

#include "TavrinMac/Feedback/ToneKind.h"

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class KeyFeedback;
class TonePlayer;

// The preference "keyClickEnabled": only a stored false silences tones; absent or holding anything
// other than a flag, tones play. Read on each call; main thread.
bool keyClickEnabled(const Platform::Foundation::Preferences& preferences);

// Plays the tone of `kind` unless keyClickEnabled() is false or no sound is found; a sound still
// playing from before is stopped first so that it starts again. Main thread.
void playFeedbackTone(
    ToneKind kind, const Platform::Foundation::Preferences& preferences, KeyFeedback& feedback, TonePlayer& player);

} // namespace TavrinMac
