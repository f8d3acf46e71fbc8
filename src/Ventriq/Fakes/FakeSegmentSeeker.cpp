// FakeSegmentSeeker.cpp - the scripted seeker.
#include "Ventriq/Fakes/FakeSegmentSeeker.h"

#include "Ventriq/Decoding/DecodingResult.h"
#include "Ventriq/Tokenizer/WhisperTokenizer.h"

namespace Ventriq::Fakes {

SegmentSeeking::SeekAndSegments FakeSegmentSeeker::segmentsAndNextSeek(const DecodingResult& result,
    const DecodingOptions&, std::int64_t segmentCountSoFar, std::int64_t currentSeek, std::int64_t segmentSize,
    std::int64_t sampleRate, std::int64_t, const WhisperTokenizer& tokenizer) const
{
    const Window window { currentSeek, segmentSize };
    {
        // The lock covers only the recording and is released before the script runs, so a script
        // may call windows() without deadlock and will find the current window already listed.
        std::lock_guard lock(m_mutex);
        m_windows.push_back(window);
    }
    TranscriptionSegment segment;
    segment.id = segmentCountSoFar;
    segment.seek = currentSeek;
    segment.start = static_cast<float>(currentSeek) / static_cast<float>(sampleRate);
    // Sample positions become seconds: seek 16000 with size 32000 at rate 16000 gives a segment
    // from 1 to 3.
    segment.end = static_cast<float>(currentSeek + segmentSize) / static_cast<float>(sampleRate);
    for (auto token : result.tokens) {
        if (token < tokenizer.specialTokens().specialTokenBegin)
            segment.tokens.push_back(token);
    }
    // Decoded from the filtered tokens, so ids at or above specialTokenBegin do not reach the
    // text.
    segment.text = tokenizer.decode(segment.tokens);
    segment.temperature = result.temperature;
    const SeekAndSegments byDefault { currentSeek + segmentSize, std::vector<TranscriptionSegment> { segment } };
    // The script's answer replaces the default entirely; it receives the default so that it can
    // change just one part of it.
    return script ? script(result, window, byDefault) : byDefault;
}

std::vector<TranscriptionSegment> FakeSegmentSeeker::attachWordTimings(std::vector<TranscriptionSegment> segments,
    const Platform::ModelRuntime::MLMultiArray&, const WhisperTokenizer&, std::int64_t, std::string_view,
    std::string_view, float) const
{
    return segments;
}

std::vector<FakeSegmentSeeker::Window> FakeSegmentSeeker::windows() const
{
    // Returns a copy made under the lock, so the caller's list does not change as later windows
    // are recorded.
    std::lock_guard lock(m_mutex);
    return m_windows;
}

} // namespace Ventriq::Fakes
