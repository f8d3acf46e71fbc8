// FeedbackSound.h - a sound file found for a feedback tone: a bundled tone or a sound-theme fallback.
#pragma once

#include <filesystem>
#include <string>

namespace TavrinMac {

struct FeedbackSound {
    // The bundled name ("tone-start") or the sound-theme name ("message") the file was found under.
    std::string name;
    // The file, played from where it lies.
    std::filesystem::path file;

    friend bool operator==(const FeedbackSound&, const FeedbackSound&) = default;
};

} // namespace TavrinMac
