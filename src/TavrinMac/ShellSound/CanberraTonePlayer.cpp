// CanberraTonePlayer.cpp - feedback tones through libcanberra, one play id per sound file.
#include "TavrinMac/ShellSound/CanberraTonePlayer.h"

#include "Platform/Foundation/Logger.h"
#include "TavrinMac/ShellSound/Log.h"

#include <canberra.h>

#include <string>

namespace TavrinMac {

CanberraTonePlayer::CanberraTonePlayer()
{
    if (int error = ca_context_create(&m_context); error != CA_SUCCESS) {
        ShellSoundLog::tones().error(std::string("Feedback tones are unavailable: ") + ca_strerror(error));
        m_context = nullptr;
        return;
    }
    ca_context_change_props(
        m_context, CA_PROP_APPLICATION_NAME, "Tavrin", CA_PROP_APPLICATION_ID, "org.tavrin.Tavrin", nullptr);
}

CanberraTonePlayer::~CanberraTonePlayer()
{
    if (m_context)
        ca_context_destroy(m_context);
}

std::uint32_t CanberraTonePlayer::playId(const FeedbackSound& sound)
{
    auto [entry, inserted] = m_ids.try_emplace(sound.file, static_cast<std::uint32_t>(m_ids.size() + 1));
    return entry->second;
}

bool CanberraTonePlayer::isPlaying(const FeedbackSound& sound) const
{
    const auto entry = m_ids.find(sound.file);
    if (!m_context || entry == m_ids.end())
        return false;
    int playing = 0;
    // A driver that cannot tell (ALSA) counts as not playing: the replay then simply overlaps.
    if (ca_context_playing(m_context, entry->second, &playing) != CA_SUCCESS)
        return false;
    return playing != 0;
}

void CanberraTonePlayer::play(const FeedbackSound& sound)
{
    if (!m_context)
        return;
    const std::uint32_t id = playId(sound);
    const std::string file = sound.file.string();
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS)
        return;
    ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, file.c_str());
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
    const int error = ca_context_play_full(m_context, id, properties, nullptr, nullptr);
    ca_proplist_destroy(properties);
    if (error != CA_SUCCESS)
        ShellSoundLog::tones().warning("A feedback tone did not play (" + sound.name + "): " + ca_strerror(error));
}

void CanberraTonePlayer::stop(const FeedbackSound& sound)
{
    const auto entry = m_ids.find(sound.file);
    if (!m_context || entry == m_ids.end())
        return;
    ca_context_cancel(m_context, entry->second);
}

} // namespace TavrinMac
