/*
 * Keeps the values in an ordered map whose transparent comparator lets a string_view be looked up
 * without building a string.
 */
#include "Platform/Foundation/MemoryPreferences.h"

namespace Platform::Foundation {

std::optional<PreferenceValue> MemoryPreferences::lookup(std::string_view key) const
{
    if (auto found = m_values.find(key); found != m_values.end())
        return found->second;
    return std::nullopt;
}

void MemoryPreferences::store(std::string_view key, PreferenceValue value)
{
    m_values.insert_or_assign(std::string(key), std::move(value));
    ++m_writeCount;
}

void MemoryPreferences::erase(std::string_view key)
{
    if (auto found = m_values.find(key); found != m_values.end())
        m_values.erase(found);
    // Counts even when nothing was found; Preferences::remove() returns early for absent keys.
    ++m_writeCount;
}

} // namespace Platform::Foundation
