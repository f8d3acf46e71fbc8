/*
 * Checks appending audio frames between buffers, normalising words, trimming token markers,
 * looking up segments and turning outcomes into optional results. The audio tests fill buffers
 * with rising numbers, so each sample's value tells which frame it came from. They also compare
 * the captured log, as a refusal or a shortened copy is reported there as well as through the
 * return value or frame length.
 */
#include "Ventriq/Results/WhisperUtilities.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;
using Tavrin::Testing::LogCapture;

namespace {

// Fills the samples with first, first + 1 and so on. The length is set before the samples are
// fetched because the interleaved span covers the frames in use, not the capacity. Planar buffers
// get values in channel 0 only, and buffers that are not float keep their contents unset by the
// ramp.
std::unique_ptr<AudioPCMBuffer> ramp(
    const AudioFormat& format, std::uint32_t capacity, std::uint32_t length, float first)
{
    auto buffer = AudioPCMBuffer::create(format, capacity);
    buffer->setFrameLength(length);
    if (format.commonFormat() == CommonFormat::float32) {
        auto samples = format.isInterleaved() ? buffer->interleavedFloat() : buffer->floatChannel(0);
        std::iota(samples.begin(), samples.end(), first);
    }
    return buffer;
}

const AudioFormat mono = AudioFormat::standard(16'000, 1);

} // namespace

TEST(AppendFrames, appendsWhatFitsAndRefusesWhatTheSourceDoesNotHold)
{
    struct Case {
        const char* name;
        std::uint32_t destinationCapacity;
        std::uint32_t destinationLength;
        std::int64_t startingFrame;
        std::uint32_t frameCount;
        bool appended;
        std::uint32_t lengthAfter;
        std::string log;
    };
    // Source and destination limits are treated differently. Asking for frames 90 to 109 of 100 is
    // refused and changes nothing, while a destination with 10 free frames takes 10 of the 20 and
    // still reports success. A full destination therefore also succeeds, with no frame copied. The
    // negative start would end at frame 5, so checking the end alone would let it through.
    const std::vector<Case> cases {
        { "within bounds", 100, 10, 5, 20, true, 30, "" },
        { "source too short", 100, 10, 90, 20, false, 10, "Insufficient audio in buffer" },
        { "destination too small", 50, 40, 0, 20, true, 50,
            "Insufficient space in buffer, reducing frame count to fit" },
        { "destination full", 40, 40, 0, 5, true, 40, "Insufficient space in buffer, reducing frame count to fit" },
        // 2^32 - 10 + 20 wraps to 10 in 32 bits and would pass a 32-bit test.
        { "start past the 32-bit range", 100, 10, 4'294'967'286, 20, false, 10, "Insufficient audio in buffer" },
        { "negative start", 100, 10, -5, 10, false, 10, "Insufficient audio in buffer" },
    };
    for (const auto& c : cases) {
        LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
        auto source = ramp(mono, 100, 100, 0);
        // Starting at -1000 keeps old destination samples distinct from the source's 0 to 99.
        auto destination = ramp(mono, c.destinationCapacity, c.destinationLength, -1000);
        EXPECT_EQ(Ventriq::appendFrames(*destination, *source, c.startingFrame, c.frameCount), c.appended) << c.name;
        EXPECT_EQ(destination->frameLength(), c.lengthAfter) << c.name;
        EXPECT_EQ(capture.messages(), c.log.empty() ? std::vector<std::string> {} : std::vector { c.log }) << c.name;
        // Skipped when no frame was added: with a full destination the first new index would lie
        // past the last frame.
        if (c.appended && c.lengthAfter > c.destinationLength) {
            auto samples = destination->floatChannel(0);
            EXPECT_EQ(samples[c.destinationLength - 1], -1000.0f + float(c.destinationLength - 1)) << c.name;
            EXPECT_EQ(samples[c.destinationLength], float(c.startingFrame)) << c.name;
            // Within bounds: the last old sample is -1000 + 9 = -991, the first new one is 5, and
            // the last is 5 + 20 - 1 = 24.
            EXPECT_EQ(samples[c.lengthAfter - 1], float(c.startingFrame + (c.lengthAfter - c.destinationLength) - 1))
                << c.name;
        }
    }
}

TEST(AppendFrames, refusesOtherFormatsAndSamplesThatAreNotFloat)
{
    LogCapture capture(CorvaneCore::Logging::LogLevel::debug);
    auto destination = ramp(mono, 100, 10, 0);
    // Each of these two differs from the destination in one property, the sample rate here and the
    // channel count in the next, so either alone must cause the refusal.
    auto otherRate = ramp(AudioFormat::standard(48'000, 1), 100, 100, 0);
    auto stereo = ramp(AudioFormat::standard(16'000, 2), 100, 100, 0);
    EXPECT_FALSE(Ventriq::appendFrames(*destination, *otherRate, 0, 10));
    EXPECT_FALSE(Ventriq::appendFrames(*destination, *stereo, 0, 10));
    EXPECT_EQ(destination->frameLength(), 10u);

    // Both sides share this format, so the append gets past the format comparison and fails at the
    // access to float samples.
    auto int16Format = *AudioFormat::make(CommonFormat::int16, 16'000, 1, ChannelLayout::planar);
    auto int16Destination = ramp(int16Format, 100, 0, 0);
    auto int16Source = ramp(int16Format, 100, 100, 0);
    EXPECT_FALSE(Ventriq::appendFrames(*int16Destination, *int16Source, 0, 10));
    EXPECT_EQ(capture.messages(),
        (std::vector<std::string> { "Format mismatch", "Format mismatch", "Failed to access float channel data" }));
}

TEST(AppendFrames, copiesWholeFramesOfInterleavedBuffers)
{
    // With two channels, frame n holds the samples 2n and 2n + 1. Three frames from frame 2 on are
    // thus samples 4 to 9; counting samples instead of frames would give 2, 3, 4.
    auto format = *AudioFormat::make(CommonFormat::float32, 16'000, 2, ChannelLayout::interleaved);
    auto source = ramp(format, 10, 10, 0);
    auto destination = ramp(format, 10, 0, 0);
    ASSERT_TRUE(Ventriq::appendFrames(*destination, *source, 2, 3));
    auto samples = destination->interleavedFloat();
    EXPECT_EQ(std::vector<float>(samples.begin(), samples.end()), (std::vector<float> { 4, 5, 6, 7, 8, 9 }));
}

TEST(WhisperUtilities, normalisesWordsForComparison)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // A hyphen becomes a space, while other punctuation vanishes without leaving one, so "Don't!"
    // gives "dont" but "e-mail" gives two words. The literals are split before "ber" because b and
    // e are hex digits and would be read as part of the escape.
    const std::vector<Case> cases {
        { "Well-known,", "well known" },
        { "  Don't!  ", "dont" },
        { "Hello   World", "hello world" },
        { "e-mail", "e mail" },
        { "...", "" },
        { "\xC3\x9C"
          "ber\xC2\xBF",
            "\xC3\xBC"
            "ber" },
        { "\n\xC2\xA0Grüße\r\n", "grüße" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ventriq::normalizeForComparison(c.text), c.expected) << c.text;
}

TEST(WhisperUtilities, trimsTokenMarkersAndFindsSegmentsByStart)
{
    EXPECT_EQ(Ventriq::trimmingTokenMarkers("<|en|>"), "en");
    // Markers are removed only at the two ends of the text, so one in the middle stays.
    EXPECT_EQ(Ventriq::trimmingTokenMarkers("a<|>b"), "a<|>b");
    EXPECT_EQ(Ventriq::trimmingTokenMarkers("<||>"), "");

    // The two segments differ in start alone, so the lookups below can only be decided by that
    // field.
    Ventriq::TranscriptionSegment at1;
    at1.start = 1.0f;
    Ventriq::TranscriptionSegment at2;
    at2.start = 2.0f;
    EXPECT_TRUE(Ventriq::hasSegment(at1, { at2, at1 }));
    EXPECT_FALSE(Ventriq::hasSegment(at1, { at2 }));
}

TEST(WhisperUtilities, failedItemsBecomeMissingResultsInPlace)
{
    using Outcome = Ventriq::TranscriptionOutcome;
    auto one = std::make_shared<Ventriq::TranscriptionResult>("one");
    auto two = std::make_shared<Ventriq::TranscriptionResult>("two");
    // The failure sits between two successes so that dropping it, instead of keeping an empty
    // place, would shift the second result to index 1.
    std::vector<Outcome> outcomes { Outcome::success({ one }),
        Outcome::failure(std::make_exception_ptr(std::runtime_error("bad file"))), Outcome::success({ two }) };
    auto results = Ventriq::transcriptionsOrNil(outcomes);
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ((*results[0])[0]->text(), "one");
    EXPECT_FALSE(results[1]);
    ASSERT_TRUE(results[2]);
    EXPECT_EQ((*results[2])[0]->text(), "two");
    // The outcome keeps its original exception, and asking for the value throws it with its type
    // intact.
    EXPECT_THROW(outcomes[1].value(), std::runtime_error);
}
