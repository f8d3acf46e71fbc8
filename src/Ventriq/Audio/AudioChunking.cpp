// AudioChunking.cpp - chunk results moved onto the whole recording's time line.
#include "Ventriq/Audio/AudioChunking.h"

#include "Platform/Foundation/ExceptionText.h"
#include "Platform/Foundation/Invariant.h"
#include "Ventriq/Audio/FailedChunkResult.h"
#include "CorvaneCore/Logging.h"

#include <exception>
#include <string>

using CorvaneCore::Logging;

namespace Ventriq {

// Pairs each outcome with the chunk at the same index and shifts its results by that chunk's
// start. The result objects are shared and changed in place, so running this twice over the same
// outcomes would shift their times twice.
std::vector<std::shared_ptr<TranscriptionResult>> AudioChunking::rebaseChunkResults(
    const std::vector<ChunkOutcome>& outcomes, const std::vector<AudioChunk>& chunks)
{
    TAVRIN_INVARIANT(chunks.size() >= outcomes.size(), "rebaseChunkResults: fewer chunks than outcomes");
    std::vector<std::shared_ptr<TranscriptionResult>> rebased;
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        // A chunk starting at sample 480,000 gives an offset of 30 seconds, so a word at 1.5
        // seconds in it moves to 31.5.
        const float offsetSeconds = static_cast<float>(chunks[index].seekOffsetIndex) / 16000.0f;
        const auto offsetSamples = static_cast<std::int64_t>(offsetSeconds * 16000.0f);
        if (!outcomes[index].isSuccess()) {
            Logging::debug("Error transcribing chunk " + std::to_string(index) + ": "
                + Platform::Foundation::exceptionText(outcomes[index].error()));
            // Kept in its place: leaving it out would pass a hole in the transcript off as silence.
            rebased.push_back(std::make_shared<FailedChunkResult>(index, offsetSeconds, outcomes[index].error()));
            continue;
        }
        // One outcome can hold several results or none, so a position in the returned list is not
        // a chunk index.
        for (const auto& result : outcomes[index].value()) {
            // This is a copy; the shifted times reach the result only through setSegments() below.
            auto segments = result->segments();
            for (auto& segment : segments) {
                segment.seek += offsetSamples;
                segment.start += offsetSeconds;
                segment.end += offsetSeconds;
                // Word timings are optional; without them only the segment's own times move.
                if (segment.words) {
                    for (auto& word : *segment.words) {
                        word.start += offsetSeconds;
                        word.end += offsetSeconds;
                    }
                }
            }
            result->setSeekTime(offsetSeconds);
            result->setSegments(std::move(segments));
            rebased.push_back(result);
        }
    }
    return rebased;
}

} // namespace Ventriq
