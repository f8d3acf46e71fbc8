// VADEvent.h - what the streaming segmenter reports: a speech segment started, or one is complete.
#pragma once

#include "AudioCommon/Protocols/SpeechSegment.h"
#include "Platform/Foundation/Invariant.h"

namespace SpeechVAD {

class VADEvent {
public:
    enum class Kind {
        speechStarted,
        speechEnded,
    };

    // A speech segment has started at `time` seconds.
    static VADEvent speechStarted(float time) { return VADEvent(Kind::speechStarted, { time, time }); }
    // A speech segment is complete.
    static VADEvent speechEnded(AudioCommon::SpeechSegment segment) { return VADEvent(Kind::speechEnded, segment); }

    Kind kind() const { return m_kind; }
    // The start time of a SpeechStarted event.
    float time() const
    {
        TAVRIN_INVARIANT(m_kind == Kind::speechStarted, "VADEvent::time: not a speech start");
        return m_segment.startTime;
    }
    // The segment of a SpeechEnded event.
    const AudioCommon::SpeechSegment& segment() const
    {
        TAVRIN_INVARIANT(m_kind == Kind::speechEnded, "VADEvent::segment: not a speech end");
        return m_segment;
    }

private:
    VADEvent(Kind kind, AudioCommon::SpeechSegment segment)
        : m_kind(kind)
        , m_segment(segment)
    {
    }

    Kind m_kind;
    AudioCommon::SpeechSegment m_segment;
};

} // namespace SpeechVAD
