// TranscriptionResult.h - one result of the Whisper engine: the recognised text of a stretch of audio.
//
// Shared between the engine's threads (std::shared_ptr); its fields are guarded by a lock, so reads
// and writes are safe from any thread.
#pragma once

#include <mutex>
#include <string>

namespace Ventriq {

class TranscriptionResult {
public:
    explicit TranscriptionResult(std::string text = {})
        : m_text(std::move(text))
    {
    }

    std::string text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void setText(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_text = std::move(text);
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

} // namespace Ventriq
