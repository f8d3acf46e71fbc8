// TonePlayer.h - plays feedback sounds; implemented by the desktop shell, faked in tests.
//
// Main thread only. Playing returns at once; the sound goes on in the background.
#pragma once

#include "TavrinMac/Feedback/FeedbackSound.h"

namespace TavrinMac {

class TonePlayer {
public:
    virtual ~TonePlayer();

    // Whether `sound` is still audible from an earlier play().
    virtual bool isPlaying(const FeedbackSound& sound) const = 0;
    // Starts `sound` from its beginning. A sound that cannot be played is skipped silently (a missing
    // click must not disturb dictation); implementations log it.
    virtual void play(const FeedbackSound& sound) = 0;
    // Stops `sound` if it is playing; otherwise does nothing.
    virtual void stop(const FeedbackSound& sound) = 0;
};

} // namespace TavrinMac
