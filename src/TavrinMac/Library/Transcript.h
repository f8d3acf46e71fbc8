// Transcript.h - the saved record of one delivered dictation.
//
// Immutable once made. Identity (equality and hashing) is the record's place in the store, given by
// TranscriptStore::insert() or when the record is read back; a record that was never stored has no
// such identity and equals only itself. A plain value otherwise: copy it freely on the main thread.
#pragma once

#include "Platform/Store/PersistentIdentifier.h"
#include "Platform/Foundation/Uuid.h"

#include <chrono>
#include <optional>
#include <string>

namespace TavrinMac {

class Transcript {
public:
    using Date = std::chrono::system_clock::time_point;

    Transcript(Platform::Foundation::Uuid id, std::string text, Date createdAt, double durationSeconds,
        std::optional<std::string> language, std::optional<std::string> source,
        std::optional<std::string> audioFileName);

    const Platform::Foundation::Uuid& id() const { return m_id; }
    const std::string& text() const { return m_text; }
    Date createdAt() const { return m_createdAt; }
    double durationSeconds() const { return m_durationSeconds; }
    const std::optional<std::string>& language() const { return m_language; }
    const std::optional<std::string>& source() const { return m_source; }
    const std::optional<std::string>& audioFileName() const { return m_audioFileName; }

    const std::optional<Platform::Store::PersistentIdentifier>& persistentModelID() const
    {
        return m_persistentModelID;
    }

    // Same stored record (or, for a record never stored, the same object).
    friend bool operator==(const Transcript& a, const Transcript& b);

private:
    friend class TranscriptStore;

    Platform::Foundation::Uuid m_id;
    std::string m_text;
    Date m_createdAt;
    double m_durationSeconds;
    std::optional<std::string> m_language;
    std::optional<std::string> m_source;
    std::optional<std::string> m_audioFileName;
    std::optional<Platform::Store::PersistentIdentifier> m_persistentModelID;
};

} // namespace TavrinMac

template <> struct std::hash<TavrinMac::Transcript> {
    std::size_t operator()(const TavrinMac::Transcript& transcript) const noexcept
    {
        if (const auto& id = transcript.persistentModelID())
            return std::hash<Platform::Store::PersistentIdentifier>()(*id);
        return std::hash<const void*>()(&transcript);
    }
};
