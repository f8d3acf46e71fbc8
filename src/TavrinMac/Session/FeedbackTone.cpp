// FeedbackTone.cpp - the preference check and restart-on-replay of feedback tones.
#include "TavrinMac/Session/FeedbackTone.h"

#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Session/KeyFeedback.h"
#include "TavrinMac/Session/TonePlayer.h"

namespace TavrinMac {

bool keyClickEnabled(const Platform::Foundation::Preferences& preferences)
{
    return preferences.flag("keyClickEnabled").value_or(true);
}

void playFeedbackTone(ToneKind kind, const Platform::Foundation::Preferences& preferences, KeyFeedback& feedback,
                      TonePlayer& player)
{
    if (!keyClickEnabled(preferences))
        return;
    const std::optional<FeedbackSound> sound = feedback.sound(kind);
    if (!sound)
        return;
    if (player.isPlaying(*sound))
        player.stop(*sound);
    player.play(*sound);
}

} // namespace TavrinMac
