// WhisperUtilities.cpp - frame appending, word normalisation and outcome helpers.
#include "Ventriq/Results/WhisperUtilities.h"

#include "CorvaneCore/Logging.h"

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

using CorvaneCore::Logging;

namespace Ventriq {

using Platform::Audio::AudioPCMBuffer;

// Every check that can refuse comes before the destination is touched, so an answer of false
// leaves it unchanged. An answer of true does not promise the full count: a destination that is
// already full also answers true, with nothing added.
bool appendFrames(
    AudioPCMBuffer& destination, const AudioPCMBuffer& source, std::int64_t startingFrame, std::uint32_t frameCount)
{
    if (!(destination.format() == source.format())) {
        Logging::debug("Format mismatch");
        return false;
    }
    // 64-bit sums: a start near the 32-bit limit must not wrap around and pass the test.
    if (startingFrame < 0
        || startingFrame + static_cast<std::int64_t>(frameCount) > static_cast<std::int64_t>(source.frameLength())) {
        Logging::error("Insufficient audio in buffer");
        return false;
    }
    if (!destination.hasFloatData() || !source.hasFloatData()) {
        Logging::error("Failed to access float channel data");
        return false;
    }
    const std::int64_t room
        = static_cast<std::int64_t>(destination.frameCapacity()) - static_cast<std::int64_t>(destination.frameLength());
    // With a capacity of 100 frames, a length of 90 and a request for 20, the count becomes 10. A
    // caller that needs the rest must compare the destination's length before and after.
    if (static_cast<std::int64_t>(frameCount) > room) {
        Logging::debug("Insufficient space in buffer, reducing frame count to fit");
        frameCount = static_cast<std::uint32_t>(std::max<std::int64_t>(room, 0));
    }
    const auto& format = source.format();
    // An interleaved frame holds one float per channel, so offsets and counts are scaled: frame 10
    // of a stereo buffer begins at float 20. A non-interleaved channel block has one float per
    // frame.
    const std::size_t samplesPerFrame = format.isInterleaved() ? format.channelCount() : 1;
    // Read before the length is raised, because it marks where the new samples begin.
    const std::size_t oldLength = destination.frameLength();
    destination.setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(oldLength + frameCount));
    std::span<const float> from = format.isInterleaved() ? source.interleavedFloat() : source.floatChannel(0);
    std::span<float> to = format.isInterleaved() ? destination.interleavedFloat() : destination.floatChannel(0);
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(startingFrame) * samplesPerFrame),
        static_cast<std::size_t>(frameCount) * samplesPerFrame,
        to.begin() + static_cast<std::ptrdiff_t>(oldLength * samplesPerFrame));
    return true;
}

std::string normalizeForComparison(std::string_view text)
{
    icu::UnicodeString lowered
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language; under Turkish rules
    // a capital "I" would become a dotless letter and no longer match.
    lowered.toLower(icu::Locale::getRoot());

    icu::UnicodeString kept;
    bool previousWasSpace = false;
    // Steps by code point, not by 16-bit unit, so characters outside the basic plane are
    // classified whole.
    for (std::int32_t index = 0; index < lowered.length(); index = lowered.moveIndex32(index, 1)) {
        UChar32 codePoint = lowered.char32At(index);
        // The hyphen must be tested before u_ispunct, which also matches it: otherwise
        // "well-known" would become "wellknown".
        if (codePoint == u'-')
            codePoint = u' ';
        else if (u_ispunct(codePoint))
            continue;
        // Only the plain space is collapsed. Dropped punctuation leaves the flag alone, so "a , b"
        // still ends up as "a b".
        if (codePoint == u' ') {
            if (previousWasSpace)
                continue;
            previousWasSpace = true;
        } else {
            previousWasSpace = false;
        }
        kept.append(codePoint);
    }

    // Separators of every kind, line feed to carriage return, and the next-line character. A tab
    // (0x09) lies outside these ranges and is kept.
    auto isTrimmed = [](UChar32 codePoint) {
        return (U_GET_GC_MASK(codePoint) & U_GC_Z_MASK) != 0 || (codePoint >= 0x0A && codePoint <= 0x0D)
            || codePoint == 0x85;
    };
    std::int32_t start = 0;
    std::int32_t end = kept.length();
    while (start < end && isTrimmed(kept.char32At(start)))
        start = kept.moveIndex32(start, 1);
    // `end` is exclusive, so the character before it is tested. Text made only of trimmed
    // characters has start equal to end by now and gives an empty string.
    while (end > start) {
        std::int32_t previous = kept.moveIndex32(end, -1);
        if (!isTrimmed(kept.char32At(previous)))
            break;
        end = previous;
    }
    std::string result;
    kept.tempSubStringBetween(start, end).toUTF8String(result);
    return result;
}

std::string trimmingTokenMarkers(std::string_view text)
{
    // A set of characters, not a sequence: they are stripped in any order and number, while those
    // inside stay, as in "<|a|b|>" to "a|b".
    constexpr std::string_view markers = "<|>";
    auto first = text.find_first_not_of(markers);
    // Text made only of markers ends here; substr would throw on a start of npos.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(markers);
    return std::string(text.substr(first, last - first + 1));
}

bool hasSegment(const TranscriptionSegment& segment, const std::vector<TranscriptionSegment>& segments)
{
    // Only the start is compared, and as an exact float: equal text or id does not count, and a
    // start that differs by rounding does not match.
    return std::any_of(segments.begin(), segments.end(),
        [&](const TranscriptionSegment& candidate) { return candidate.start == segment.start; });
}

std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> transcriptionsOrNil(
    const std::vector<TranscriptionOutcome>& outcomes)
{
    std::vector<std::optional<std::vector<std::shared_ptr<TranscriptionResult>>>> results;
    results.reserve(outcomes.size());
    for (const auto& outcome : outcomes) {
        // The empty entry holds the failed item's place, so index i still belongs to outcome i. A
        // success with no results gives an empty list, which differs from nothing.
        if (outcome.isSuccess())
            results.emplace_back(outcome.value());
        else
            results.emplace_back(std::nullopt);
    }
    return results;
}

} // namespace Ventriq
