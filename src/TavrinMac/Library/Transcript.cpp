#include "TavrinMac/Library/Transcript.h"

namespace TavrinMac {

Transcript::Transcript(Platform::Foundation::Uuid id, std::string text, Date createdAt, double durationSeconds,
    std::optional<std::string> language, std::optional<std::string> source, std::optional<std::string> audioFileName)
    : m_id(id)
    , m_text(std::move(text))
    , m_createdAt(createdAt)
    , m_durationSeconds(durationSeconds)
    , m_language(std::move(language))
    , m_source(std::move(source))
    , m_audioFileName(std::move(audioFileName))
{
}

bool operator==(const Transcript& a, const Transcript& b)
{
    if (a.m_persistentModelID && b.m_persistentModelID)
        return *a.m_persistentModelID == *b.m_persistentModelID;
    return &a == &b;
}

} // namespace TavrinMac
