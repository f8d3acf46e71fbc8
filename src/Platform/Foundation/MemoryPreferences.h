// MemoryPreferences.h - preferences held in memory: the fake for tests and a scratch store.
//
// Holds any value under any key (including values of the wrong type, to test how readers cope)
// and counts writes. Main thread only, like every Preferences.
#pragma once

#include "Platform/Foundation/Preferences.h"

#include <functional>
#include <map>

namespace Platform::Foundation {

class MemoryPreferences final : public Preferences {
public:
    MemoryPreferences() = default;
    explicit MemoryPreferences(std::map<std::string, PreferenceValue, std::less<>> initial)
        : m_values(std::move(initial))
    {
    }

    // Stores and removals that reached the store (writes of an equal value do not count).
    int writeCount() const { return m_writeCount; }

protected:
    std::optional<PreferenceValue> lookup(std::string_view key) const override;
    void store(std::string_view key, PreferenceValue value) override;
    void erase(std::string_view key) override;

private:
    std::map<std::string, PreferenceValue, std::less<>> m_values;
    int m_writeCount = 0;
};

} // namespace Platform::Foundation
