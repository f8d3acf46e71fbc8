// FakeTonePlayer.h - a TonePlayer for tests: records every play and stop; a played sound counts as
// playing until stopped or until the test calls finishAll(). Main thread.
#pragma once

#include "TavrinMac/Feedback/TonePlayer.h"

#include <set>
#include <string>
#include <vector>

namespace TavrinMac {

class FakeTonePlayer final : public TonePlayer {
public:
    struct Event {
        enum class Kind { play, stop };
        Kind kind;
        FeedbackSound sound;
        friend bool operator==(const Event&, const Event&) = default;
    };

    const std::vector<Event>& events() const { return m_events; }
    // Names of the played sounds, in order.
    std::vector<std::string> playedNames() const;
    // Every sound comes to its end.
    void finishAll() { m_playing.clear(); }

    bool isPlaying(const FeedbackSound& sound) const override;
    void play(const FeedbackSound& sound) override;
    void stop(const FeedbackSound& sound) override;

private:
    std::vector<Event> m_events;
    std::set<std::filesystem::path> m_playing;
};

} // namespace TavrinMac
