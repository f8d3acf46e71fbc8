// FeedbackTone.cpp - the preference check and restart-on-replay of feedback tones.
#include "TavrinMac/Feedback/FeedbackTone.h"

#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Feedback/KeyFeedback.h"
#include "TavrinMac/Feedback/TonePlayer.h"

namespace TavrinMac {

bool keyClickEnabled(const Platform::Foundation::Preferences& preferences)
{
    return preferences.flag("keyClickEnabled").value_or(true);
}

void playFeedbackTone(
    ToneKind kind, const Platform::Foundation::Preferences& preferences, KeyFeedback& feedback, TonePlayer& player)
{
    // Checked before the lookup, so silenced tones cause no file access.
    if (!keyClickEnabled(preferences))
        return;
    const std::optional<FeedbackSound> sound = feedback.sound(kind);
    if (!sound)
        return;
    // Asked for this sound alone, so a different tone still playing is not cut off. Stopping has
    // to come before play(), or it would end the new playback.
    if (player.isPlaying(*sound))
        player.stop(*sound);
    player.play(*sound);
}

} // namespace TavrinMac
