// KeyFeedback.h - finds the sound file of each feedback tone: a tone bundled with the application,
// else a sound of the freedesktop sound theme; remembers what it found.
//
// Main thread only (the cache is unguarded). Lookups touch only file metadata.
#pragma once

#include "TavrinMac/Feedback/FeedbackSound.h"
#include "TavrinMac/Feedback/ToneKind.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TavrinMac {

class KeyFeedback {
public:
    using Tone = ToneKind;

    struct Locations {
        // The application's bundled sounds, e.g. <install prefix>/share/tavrin/sounds.
        std::filesystem::path bundledSounds;
        // Sound-theme folders searched for "<name>.oga", in order.
        std::vector<std::filesystem::path> soundThemeFolders;
    };

    explicit KeyFeedback(Locations locations);

    // <prefix>/share/tavrin/sounds for the running executable in <prefix>/bin, and the freedesktop
    // theme's stereo folder.
    static Locations installedLocations();

    // The sound for `kind`, or nothing. A sound found before comes from the cache; otherwise the first
    // bundled "<tone name>.wav", ".aiff", ".m4a", ".mp3" that exists, when it decodes as sound (a
    // broken or empty one is not used), else the theme sound of the kind. Only found sounds are
    // cached, so a missing one is looked up again.
    std::optional<FeedbackSound> sound(ToneKind kind);

    // "tone-key", "tone-start", "tone-stop", "tone-done".
    static std::string_view toneName(ToneKind kind);
    // The freedesktop sound-theme fallback: "audio-volume-change" (a light tick) for key, "message"
    // for start, "bell" for stop, "complete" for done.
    static std::string_view themeSoundName(ToneKind kind);

private:
    std::optional<FeedbackSound> lookUp(ToneKind kind) const;

    Locations m_locations;
    std::map<std::string, FeedbackSound, std::less<>> m_cache;
};

} // namespace TavrinMac
