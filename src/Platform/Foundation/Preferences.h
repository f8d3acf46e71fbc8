// Preferences.h - the user's settings: a typed key-value store (the stand-in for user defaults).
//
// Main thread only: every member, and every observer is called on the thread that wrote the value.
// Typed readers return nothing when the key is absent or holds another type, so a damaged or
// hand-edited value reads as "not set" and callers apply their default. Writers replace the value;
// observers of a key hear about a write only when the stored value actually changed.
#pragma once

#include "Platform/Foundation/PreferenceValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {

class PreferenceObservation;

class Preferences {
public:
    virtual ~Preferences();

    // The raw stored value, whatever its type.
    std::optional<PreferenceValue> value(std::string_view key) const { return lookup(key); }
    bool contains(std::string_view key) const { return lookup(key).has_value(); }

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    // A stored integer also reads as a double.
    std::optional<double> number(std::string_view key) const;
    std::optional<PreferenceList> list(std::string_view key) const;
    // The text elements of a stored list, in order; elements of other types are skipped.
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;
    std::optional<PreferenceMap> map(std::string_view key) const;
    // The text entries of a stored map; entries of other types are skipped.
    std::optional<std::map<std::string, std::string>> stringMap(std::string_view key) const;
    std::optional<PreferenceData> data(std::string_view key) const;

    // Stores `value` under `key` and notifies the key's observers when it differs from the stored one.
    void setValue(std::string_view key, PreferenceValue value);
    void setString(std::string_view key, std::string value) { setValue(key, PreferenceValue(std::move(value))); }
    void setFlag(std::string_view key, bool value) { setValue(key, PreferenceValue(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setValue(key, PreferenceValue(value)); }
    void setDouble(std::string_view key, double value) { setValue(key, PreferenceValue(value)); }
    void setList(std::string_view key, PreferenceList value) { setValue(key, PreferenceValue(std::move(value))); }
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void setMap(std::string_view key, PreferenceMap value) { setValue(key, PreferenceValue(std::move(value))); }
    void setStringMap(std::string_view key, const std::map<std::string, std::string>& value);
    void setData(std::string_view key, PreferenceData value) { setValue(key, PreferenceValue(std::move(value))); }
    // Removes the key (reads become absent); notifies observers when it was present.
    void remove(std::string_view key);

    // Calls `callback` with the key after every change of that key (set to a different value or
    // removed), until the returned observation is destroyed or reset. The callback may read and
    // write preferences; it must not outlive what it captures.
    [[nodiscard]] PreferenceObservation observe(
        std::string_view key, std::function<void(const std::string& key)> callback);

protected:
    Preferences();

    virtual std::optional<PreferenceValue> lookup(std::string_view key) const = 0;
    virtual void store(std::string_view key, PreferenceValue value) = 0;
    virtual void erase(std::string_view key) = 0;

private:
    friend class PreferenceObservation;
    struct Observers;
    void notify(std::string_view key);

    std::shared_ptr<Observers> m_observers;
};

// Keeps one observer registered; move-only. Outliving the store is harmless.
class PreferenceObservation {
public:
    PreferenceObservation() = default;
    PreferenceObservation(PreferenceObservation&& other) noexcept;
    PreferenceObservation& operator=(PreferenceObservation&& other) noexcept;
    PreferenceObservation(const PreferenceObservation&) = delete;
    PreferenceObservation& operator=(const PreferenceObservation&) = delete;
    ~PreferenceObservation() { reset(); }

    // Unregisters the observer now; it is not called again, not even by a notification in progress.
    void reset();

private:
    friend class Preferences;
    PreferenceObservation(std::weak_ptr<Preferences::Observers> observers, std::uint64_t id);

    std::weak_ptr<Preferences::Observers> m_observers;
    std::uint64_t m_id = 0;
};

} // namespace Platform::Foundation
