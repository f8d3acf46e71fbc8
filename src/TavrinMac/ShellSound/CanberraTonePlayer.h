// CanberraTonePlayer.h - plays the feedback tones through the desktop's event-sound library, which
// reaches the sound server (PulseAudio or PipeWire) or ALSA.
//
// Main thread only. Each sound file gets its own play id, so a replay can stop the sound first and then
// start it from its beginning. A sound that cannot be played is logged and skipped.
#pragma once

#include "TavrinMac/Feedback/TonePlayer.h"

#include <cstdint>
#include <filesystem>
#include <map>

struct ca_context;

namespace TavrinMac {

class CanberraTonePlayer final : public TonePlayer {
public:
    // Connects lazily, at the first play; without a usable context every call does nothing.
    CanberraTonePlayer();
    ~CanberraTonePlayer() override;
    CanberraTonePlayer(const CanberraTonePlayer&) = delete;
    CanberraTonePlayer& operator=(const CanberraTonePlayer&) = delete;

    bool isPlaying(const FeedbackSound& sound) const override;
    void play(const FeedbackSound& sound) override;
    void stop(const FeedbackSound& sound) override;

private:
    std::uint32_t playId(const FeedbackSound& sound);

    ca_context* m_context = nullptr;
    std::map<std::filesystem::path, std::uint32_t> m_ids;
};

} // namespace TavrinMac
