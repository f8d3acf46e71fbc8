// VADAudioChunker.cpp - chunk boundaries at the middle of the longest silence.
#include "Ventriq/Audio/VADAudioChunker.h"

#include "Ventriq/Audio/EnergyVAD.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/WhisperError.h"

#include <algorithm>
#include <cstdio>
#include <span>

using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    // Splits long audio into chunks that remember their start sample in the whole audio.
    // chunkAudio walks each seek clip from its start, asks the detector for the longest silence in
    // the later half of the candidate span, cuts there and continues from the cut. makeChunk
    // copies the samples, so chunks do not depend on the input's lifetime.
    std::string chunkerSeconds(std::int64_t samples)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(static_cast<float>(samples) / 16000.0f));
        return text;
    }

    AudioChunk makeChunk(const std::vector<float>& audio, std::int64_t start, std::int64_t end)
    {
        // Clip ends may lie past the audio: copy only what is there.
        const auto last = std::min<std::int64_t>(end, static_cast<std::int64_t>(audio.size()));
        // The start must already lie within the audio; both calls in chunkAudio check that first.
        return AudioChunk { start, std::vector<float>(audio.begin() + start, audio.begin() + last) };
    }

} // namespace

VADAudioChunker::VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : m_windowPadding(windowPadding)
    , m_vad(vad ? std::move(vad) : EnergyVAD::makeDefault())
{
}

std::vector<AudioChunk> VADAudioChunker::chunkAudio(
    const std::vector<float>& audioArray, std::int64_t maxChunkLength, const std::optional<DecodingOptions>& options)
{
    const auto count = static_cast<std::int64_t>(audioArray.size());
    // Audio that fits is returned whole before the options are read, so seek clips have no effect
    // on it.
    if (count <= maxChunkLength)
        return { AudioChunk { 0, audioArray } };
    const DecodingOptions decodingOptions = options.value_or(DecodingOptions());
    std::vector<AudioChunk> chunks;
    for (const auto& [clipStart, clipEnd] : decodingOptions.makeSeekClips(count)) {
        // Cutting stops once the start is within the padding of the clip's end; a clip no longer
        // than the padding skips the loop and is handled as a tail.
        const std::int64_t limit = clipEnd - m_windowPadding;
        std::int64_t start = clipStart;
        if (start < limit) {
            std::int64_t split = start;
            do {
                if (start >= count || start < 0)
                    throw WhisperError::audioProcessingFailed("startIndex is outside the buffer size");
                const std::int64_t candidateEnd = start + maxChunkLength;
                if (candidateEnd >= clipEnd) {
                    split = clipEnd;
                } else {
                    const std::int64_t windowEnd = std::min(candidateEnd, count);
                    // Searching only the later half keeps chunks from becoming very short. With
                    // start 0 and a maximum of 480000, the search covers 240000 to 480000, or 150
                    // frames of 1600.
                    const std::int64_t middle = start + (windowEnd - start) / 2;
                    const auto flags = m_vad->voiceActivity(std::span<const float>(
                        audioArray.data() + middle, static_cast<std::size_t>(windowEnd - middle)));
                    // The silence is in frames relative to the middle, hence the scaling and
                    // offset: frames 40 to 50 give frame 45, so a cut at 240000 + 72000 = 312000.
                    // Without silence the span is cut at its full length.
                    if (const auto silence = m_vad->longestSilence(flags))
                        split = middle
                            + (silence->first + (silence->second - silence->first) / 2) * m_vad->frameLengthSamples();
                    else
                        split = windowEnd;
                }
                // A cut that does not move forward would repeat forever, for example with a
                // maximum length of 0.
                if (split <= start)
                    break;
                Logging::debug("Found chunk from " + chunkerSeconds(start) + " to " + chunkerSeconds(split));
                chunks.push_back(makeChunk(audioArray, start, split));
                start = split;
            } while (split < limit);
        }
        // The clip's tail inside the padding that no cut reached is audio too: keep it.
        const std::int64_t tailEnd = std::min(clipEnd, count);
        if (start >= 0 && start < tailEnd && tailEnd - start <= maxChunkLength) {
            Logging::debug("Found chunk from " + chunkerSeconds(start) + " to " + chunkerSeconds(tailEnd));
            chunks.push_back(makeChunk(audioArray, start, tailEnd));
        }
    }
    return chunks;
}

} // namespace Ventriq
