#include "TavrinMac/Engines/AnalyzerResultAssembler.h"

#include "Platform/Speech/SpeechTranscriptionResult.h"
#include "TavrinMac/Engines/TimedRun.h"

namespace TavrinMac {

namespace {

    using Platform::Speech::AudioTimeRange;
    using Platform::Speech::SpeechTranscriptionResult;

    bool isValid(const std::optional<AudioTimeRange>& range) { return range && range->start && range->end; }

    struct TimePoint {
        double seconds = 0.0;
        AnalyzerResultAssembler::TimeSource source = AnalyzerResultAssembler::TimeSource::none;
    };

    TimePoint startOf(const SpeechTranscriptionResult& result)
    {
        using Source = AnalyzerResultAssembler::TimeSource;
        for (const auto& run : result.runs) {
            if (!run.audioTimeRange)
                continue;
            if (run.audioTimeRange->start)
                return { *run.audioTimeRange->start, Source::textRuns };
            break;
        }
        if (isValid(result.range))
            return { *result.range->start, Source::resultRange };
        return {};
    }

} // namespace

AnalyzerResultAssembler::AnalyzerResultAssembler(bool paragraphBreaks)
    : m_paragraphBreaks(paragraphBreaks)
{
}

TranscriptionResult AnalyzerResultAssembler::assemble(const SpeechTranscriptionResult& result)
{
    std::string chunk = result.isFinal && m_paragraphBreaks ? joinTimedRuns(timedRuns(result)) : result.text();
    if (!result.isFinal)
        return { m_finalized + chunk, false, false };

    if (!m_finalized.empty() && paragraphDue(result) && !isBlank(chunk) && !m_finalized.ends_with(paragraphBreak))
        chunk = std::string(paragraphBreak) + std::string(withoutLeadingWhitespace(chunk));
    m_finalized += chunk;
    recordEnd(result);
    return { m_finalized, true, false };
}

bool AnalyzerResultAssembler::paragraphDue(const SpeechTranscriptionResult& result) const
{
    if (!m_paragraphBreaks)
        return false;
    const TimePoint start = startOf(result);
    if (start.source == TimeSource::none || start.source != m_lastFinalEndSource)
        return false;
    const double pause = start.seconds - m_lastFinalEnd;
    return pause >= paragraphGapSeconds && pause >= 0.0;
}

void AnalyzerResultAssembler::recordEnd(const SpeechTranscriptionResult& result)
{
    for (auto run = result.runs.rbegin(); run != result.runs.rend(); ++run) {
        if (!run->audioTimeRange)
            continue;
        if (isValid(run->audioTimeRange)) {
            m_lastFinalEnd = *run->audioTimeRange->end;
            m_lastFinalEndSource = TimeSource::textRuns;
            return;
        }
        break;
    }
    if (isValid(result.range)) {
        m_lastFinalEnd = *result.range->end;
        m_lastFinalEndSource = TimeSource::resultRange;
    }
}

} // namespace TavrinMac
