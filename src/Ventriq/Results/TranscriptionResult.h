// TranscriptionResult.h - one result of the Whisper engine: text, timed segments, language, timings.
//
// Shared between the engine's threads (std::shared_ptr). Each of the five fields sits behind its own
// lock (PropertyLock), so any thread may read or write any field; there is no lock across fields,
// and a modify...() is a read and a write-back, not one atomic step (see PropertyLock).
#pragma once

#include "CorvaneCore/JsonCoder.h"
#include "CorvaneCore/PropertyLock.h"
#include "Ventriq/Results/TranscriptionSegment.h"
#include "Ventriq/Results/TranscriptionTimings.h"
#include "Ventriq/Results/WordTiming.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ventriq {

class TranscriptionResult {
public:
    explicit TranscriptionResult(std::string text = {}, std::vector<TranscriptionSegment> segments = {},
        std::string language = {}, TranscriptionTimings timings = {}, std::optional<float> seekTime = std::nullopt);
    virtual ~TranscriptionResult() = default;
    TranscriptionResult(const TranscriptionResult&) = delete;
    TranscriptionResult& operator=(const TranscriptionResult&) = delete;

    std::string text() const { return m_text.wrappedValue(); }
    void setText(std::string text) { m_text.setWrappedValue(std::move(text)); }
    template <class Change> void modifyText(Change&& change) { m_text.modify(std::forward<Change>(change)); }

    std::vector<TranscriptionSegment> segments() const { return m_segments.wrappedValue(); }
    void setSegments(std::vector<TranscriptionSegment> segments) { m_segments.setWrappedValue(std::move(segments)); }
    template <class Change> void modifySegments(Change&& change) { m_segments.modify(std::forward<Change>(change)); }

    std::string language() const { return m_language.wrappedValue(); }
    void setLanguage(std::string language) { m_language.setWrappedValue(std::move(language)); }
    template <class Change> void modifyLanguage(Change&& change) { m_language.modify(std::forward<Change>(change)); }

    TranscriptionTimings timings() const { return m_timings.wrappedValue(); }
    void setTimings(TranscriptionTimings timings) { m_timings.setWrappedValue(timings); }
    template <class Change> void modifyTimings(Change&& change) { m_timings.modify(std::forward<Change>(change)); }

    std::optional<float> seekTime() const { return m_seekTime.wrappedValue(); }
    void setSeekTime(std::optional<float> seekTime) { m_seekTime.setWrappedValue(seekTime); }
    template <class Change> void modifySeekTime(Change&& change) { m_seekTime.modify(std::forward<Change>(change)); }

    // The word timings of every segment that has them, in segment order.
    std::vector<WordTiming> allWords() const;

    // One debug line per segment: "[Segment i] [start --> end] text".
    virtual void logSegments() const;
    // The multi-line timing report, logged once at info level.
    virtual void logTimings() const;
    // The report logTimings() logs.
    std::string timingReport() const;

    // Keys "text", "segments", "language", "timings", "seekTime"; "seekTime" is always written (null
    // when absent) and must be present when decoding.
    virtual CorvaneCore::Json toJson() const;
    static std::shared_ptr<TranscriptionResult> fromJson(const CorvaneCore::Json& json);

private:
    CorvaneCore::PropertyLock<std::string> m_text;
    CorvaneCore::PropertyLock<std::vector<TranscriptionSegment>> m_segments;
    CorvaneCore::PropertyLock<std::string> m_language;
    CorvaneCore::PropertyLock<TranscriptionTimings> m_timings;
    CorvaneCore::PropertyLock<std::optional<float>> m_seekTime;
};

} // namespace Ventriq
