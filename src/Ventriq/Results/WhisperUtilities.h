// WhisperUtilities.h - small helpers of the engine: appending audio frames, comparing words, and
// reading segment and batch outcomes. Pure unless noted; any thread.
#pragma once

#include "Platform/Audio/AudioPCMBuffer.h"
#include "Ventriq/Results/Outcome.h"
#include "Ventriq/Results/TranscriptionResult.h"
#include "Ventriq/Results/TranscriptionSegment.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ventriq {

// Appends `frameCount` frames of `source`, from `startingFrame` on, to the end of `destination`, and
// answers whether it did. The formats must be equal ("Format mismatch", debug); the source must hold
// the frames, counted in 64 bits, and the start must not be negative ("Insufficient audio in buffer",
// error); both must hold float samples ("Failed to access float channel data", error). With too
// little room the count shrinks to what fits ("Insufficient space in buffer, reducing frame count to
// fit", debug). Only the first channel-data block is copied (all of a mono or interleaved buffer).
bool appendFrames(Platform::Audio::AudioPCMBuffer& destination, const Platform::Audio::AudioPCMBuffer& source,
    std::int64_t startingFrame, std::uint32_t frameCount);

// Lower-cased, "-" turned into spaces, punctuation removed, runs of spaces collapsed and the ends
// trimmed: "Well-known," gives "well known".
std::string normalizeForComparison(std::string_view text);
// The text without "<", "|" and ">" at either end ("<|en|>" gives "en").
std::string trimmingTokenMarkers(std::string_view text);
// Whether `segments` holds one whose start equals `segment`'s start exactly.
bool hasSegment(const TranscriptionSegment& segment, const std::vector<TranscriptionSegment>& segments);

using TranscriptionOutcome = Outcome<std::vector<std::shared_ptr<TranscriptionResult>>>;
// Each successful outcome's results, nothing where the item failed; same length and order.
std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> transcriptionsOrNil(
    const std::vector<TranscriptionOutcome>& outcomes);

} // namespace Ventriq
