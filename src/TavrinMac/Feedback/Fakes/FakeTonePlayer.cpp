// FakeTonePlayer.cpp - recorded plays.
#include "TavrinMac/Feedback/Fakes/FakeTonePlayer.h"

namespace TavrinMac {

std::vector<std::string> FakeTonePlayer::playedNames() const
{
    // Stops are skipped, and a sound played twice is listed twice.
    std::vector<std::string> names;
    for (const Event& event : m_events) {
        if (event.kind == Event::Kind::play)
            names.push_back(event.sound.name);
    }
    return names;
}

// Matched by file alone: sounds with different names but the same file count as one.
bool FakeTonePlayer::isPlaying(const FeedbackSound& sound) const { return m_playing.contains(sound.file); }

void FakeTonePlayer::play(const FeedbackSound& sound)
{
    m_events.push_back({ Event::Kind::play, sound });
    // A set, so one stop() ends a sound however often it was played.
    m_playing.insert(sound.file);
}

void FakeTonePlayer::stop(const FeedbackSound& sound)
{
    m_events.push_back({ Event::Kind::stop, sound });
    m_playing.erase(sound.file);
}

} // namespace TavrinMac
