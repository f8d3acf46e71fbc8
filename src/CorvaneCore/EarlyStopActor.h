// EarlyStopActor.h - stop flags of running decodes, one per caller-chosen identifier.
//
// Each text decoder owns one. A decode stores false for a fresh identifier before its first step, a
// progress callback that wants the decode to end stores true for it, and the loop reads the flag
// after every step and removes the entry at its end. The operations are serialised (a lock) and
// never fail. Any thread.
//
// Registration ties an entry to a scope: it stores false when made and removes the entry when
// finished or destroyed, so a decode that throws part-way leaves no entry behind.
#pragma once

#include "Platform/Foundation/Uuid.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace CorvaneCore {

class EarlyStopActor {
public:
    EarlyStopActor() = default;
    EarlyStopActor(const EarlyStopActor&) = delete;
    EarlyStopActor& operator=(const EarlyStopActor&) = delete;

    // Inserts or replaces the flag of `id`.
    void set(bool shouldStop, const Platform::Foundation::Uuid& id);
    // The flag of `id`; false when it has none.
    bool get(const Platform::Foundation::Uuid& id) const;
    // Deletes the entry of `id` and answers its flag; nothing when it had none.
    std::optional<bool> remove(const Platform::Foundation::Uuid& id);

    class Registration {
    public:
        // Stores false for `id` in `actor`, which must outlive this registration.
        Registration(EarlyStopActor& actor, Platform::Foundation::Uuid id);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        const Platform::Foundation::Uuid& id() const { return m_id; }
        // Removes the entry now and answers what remove() answered; later calls answer nothing.
        std::optional<bool> finish();

    private:
        EarlyStopActor& m_actor;
        Platform::Foundation::Uuid m_id;
        bool m_finished = false;
    };

private:
    mutable std::mutex m_mutex;
    std::unordered_map<Platform::Foundation::Uuid, bool> m_shouldStop;
};

} // namespace CorvaneCore
