/*
 * Adds typed reads, change detection and notification on top of three primitives, lookup, store
 * and erase, that a derived class supplies. Readers fetch the stored value and unpack it only when
 * its type fits; writers compare first, so an equal write reaches neither the store nor the
 * observers. The table of observers is shared: the store owns it, and each observation holds a
 * weak reference plus an id, so either side may be destroyed first.
 */
#include "Platform/Foundation/Preferences.h"

#include <utility>

namespace Platform::Foundation {

struct Preferences::Observers {
    struct Entry {
        std::string key;
        std::function<void(const std::string&)> callback;
        bool active = true;
    };
    // Ids start at 1, which leaves 0 for an observation that holds nothing.
    std::uint64_t nextId = 1;
    // Ordered by rising id, so observers are called in the order they registered. Entries are
    // shared so that one erased during a notification stays alive until the snapshot is gone.
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
};

Preferences::Preferences()
    : m_observers(std::make_shared<Observers>())
{
}

Preferences::~Preferences() = default;

std::optional<std::string> Preferences::string(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asString())
        return *stored->asString();
    return std::nullopt;
}

std::optional<bool> Preferences::flag(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asFlag())
        return *stored->asFlag();
    return std::nullopt;
}

std::optional<std::int64_t> Preferences::integer(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asInteger())
        return *stored->asInteger();
    return std::nullopt;
}

std::optional<double> Preferences::number(std::string_view key) const
{
    auto stored = lookup(key);
    if (!stored)
        return std::nullopt;
    // A stored 3 reads as 3.0 here, while integer() gives nothing for a stored 3.0. Integers
    // beyond 2^53 may be rounded.
    if (auto* value = stored->asDouble())
        return *value;
    if (auto* value = stored->asInteger())
        return static_cast<double>(*value);
    return std::nullopt;
}

std::optional<PreferenceList> Preferences::list(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asList())
        return *stored->asList();
    return std::nullopt;
}

std::optional<std::vector<std::string>> Preferences::stringList(std::string_view key) const
{
    auto stored = lookup(key);
    // Only a missing or non-list value reads as absent: the list "a", 1, "b" gives "a", "b", and a
    // list without texts gives an empty vector.
    if (!stored || !stored->asList())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& element : *stored->asList()) {
        if (auto* text = element.asString())
            texts.push_back(*text);
    }
    return texts;
}

std::optional<PreferenceMap> Preferences::map(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asMap())
        return *stored->asMap();
    return std::nullopt;
}

std::optional<std::map<std::string, std::string>> Preferences::stringMap(std::string_view key) const
{
    auto stored = lookup(key);
    if (!stored || !stored->asMap())
        return std::nullopt;
    std::map<std::string, std::string> texts;
    for (const auto& [name, element] : *stored->asMap()) {
        if (auto* text = element.asString())
            texts.emplace(name, *text);
    }
    return texts;
}

std::optional<PreferenceData> Preferences::data(std::string_view key) const
{
    auto stored = lookup(key);
    if (stored && stored->asData())
        return *stored->asData();
    return std::nullopt;
}

void Preferences::setValue(std::string_view key, PreferenceValue value)
{
    auto stored = lookup(key);
    // The type is part of the comparison, so writing 1.0 over the integer 1 is a change. Writing
    // NaN over NaN also counts as one.
    if (stored && *stored == value)
        return;
    store(key, std::move(value));
    // Comes after the store, so a callback that reads the key sees the new value.
    notify(key);
}

void Preferences::setStringList(std::string_view key, const std::vector<std::string>& value)
{
    PreferenceList list;
    list.reserve(value.size());
    for (const auto& text : value)
        list.emplace_back(text);
    // Handing over the whole list means one comparison and at most one notification, however many
    // elements differ.
    setList(key, std::move(list));
}

void Preferences::setStringMap(std::string_view key, const std::map<std::string, std::string>& value)
{
    PreferenceMap map;
    for (const auto& [name, text] : value)
        map.emplace(name, PreferenceValue(text));
    setMap(key, std::move(map));
}

void Preferences::remove(std::string_view key)
{
    if (!lookup(key))
        return;
    erase(key);
    notify(key);
}

PreferenceObservation Preferences::observe(std::string_view key, std::function<void(const std::string&)> callback)
{
    // Each call registers anew: the same callback observed twice on one key runs twice per change.
    auto id = m_observers->nextId++;
    m_observers->entries.emplace(
        id, std::make_shared<Observers::Entry>(Observers::Entry { std::string(key), std::move(callback) }));
    return PreferenceObservation(m_observers, id);
}

void Preferences::notify(std::string_view key)
{
    // Snapshot first: a callback may add or remove observers, or write again.
    std::vector<std::shared_ptr<Observers::Entry>> matching;
    for (const auto& [id, entry] : m_observers->entries) {
        if (entry->key == key)
            matching.push_back(entry);
    }
    const std::string changedKey(key);
    for (const auto& entry : matching) {
        // Checked just before the call, because an earlier callback may have reset this
        // observation. Observers added meanwhile are not in the snapshot. A callback that changes
        // a preference starts a nested notification, which finishes before the remaining observers
        // here get their turn.
        if (entry->active)
            entry->callback(changedKey);
    }
}

PreferenceObservation::PreferenceObservation(std::weak_ptr<Preferences::Observers> observers, std::uint64_t id)
    : m_observers(std::move(observers))
    , m_id(id)
{
}

// Empties the source, so that its destructor does not unregister the observer that has just moved.
PreferenceObservation::PreferenceObservation(PreferenceObservation&& other) noexcept
    : m_observers(std::exchange(other.m_observers, {}))
    , m_id(std::exchange(other.m_id, 0))
{
}

PreferenceObservation& PreferenceObservation::operator=(PreferenceObservation&& other) noexcept
{
    if (this != &other) {
        // Unregisters the observer held so far; overwriting its id would leave it registered with
        // no handle to remove it.
        reset();
        m_observers = std::exchange(other.m_observers, {});
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void PreferenceObservation::reset()
{
    // The lock yields null once the store is gone, and for a default-constructed or moved-from
    // observation, so calling this repeatedly does nothing more.
    if (auto observers = m_observers.lock()) {
        if (auto found = observers->entries.find(m_id); found != observers->entries.end()) {
            // Must precede the erase, which invalidates the iterator. A running notify() may still
            // hold the entry and looks at this flag.
            found->second->active = false;
            observers->entries.erase(found);
        }
    }
    m_observers.reset();
    m_id = 0;
}

} // namespace Platform::Foundation
