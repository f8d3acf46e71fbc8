// EarlyStopActor.cpp - the serialised flag map and its scoped registration.
#include "CorvaneCore/EarlyStopActor.h"

namespace CorvaneCore {

using Platform::Foundation::Uuid;

void EarlyStopActor::set(bool shouldStop, const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    m_shouldStop[id] = shouldStop;
}

bool EarlyStopActor::get(const Uuid& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_shouldStop.find(id);
    // Looked up with find, not operator[], so asking about an unknown id adds no entry.
    return found != m_shouldStop.end() && found->second;
}

std::optional<bool> EarlyStopActor::remove(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_shouldStop.find(id);
    if (found == m_shouldStop.end())
        return std::nullopt;
    bool flag = found->second;
    m_shouldStop.erase(found);
    return flag;
}

EarlyStopActor::Registration::Registration(EarlyStopActor& actor, Uuid id)
    : m_actor(actor)
    , m_id(id)
{
    // Replaces a flag already stored for this id, so a stop counts only when it is set after the
    // registration.
    m_actor.set(false, m_id);
}

EarlyStopActor::Registration::~Registration() { finish(); }

std::optional<bool> EarlyStopActor::Registration::finish()
{
    if (m_finished)
        return std::nullopt;
    // Marked before the removal, so the destructor does nothing after an explicit finish and
    // cannot delete an entry stored later under the same id.
    m_finished = true;
    return m_actor.remove(m_id);
}

} // namespace CorvaneCore
