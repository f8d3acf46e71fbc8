// TranscriptionResult.cpp - construction, JSON form and the two log reports of a result.
#include "Ventriq/Results/TranscriptionResult.h"

#include "CorvaneCore/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::describe;
using CorvaneCore::Json;
using CorvaneCore::JsonCoder;
using CorvaneCore::JsonCodingError;
using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    // Report figures print every NaN alike: a NaN computed at run time may carry a sign and print "-nan".
    std::string formatted(const char* format, double value)
    {
        // The buffer holds 63 characters and the terminator. "%.2f" on a double near the largest
        // finite value needs more than 300 digits, and snprintf then cuts the text to fit instead
        // of writing past the end.
        char text[64];
        // fabs clears the sign bit of a NaN. Other values go through untouched, so a negative
        // difference keeps its minus sign in the report.
        std::snprintf(text, sizeof text, format, std::isnan(value) ? std::fabs(value) : value);
        return text;
    }

} // namespace

// Text, segments and language arrive by value and are moved into their locks, so a caller that
// passes temporaries pays for no deep copy. The timings are a flat set of doubles, where a move
// would gain nothing.
TranscriptionResult::TranscriptionResult(std::string text, std::vector<TranscriptionSegment> segments,
    std::string language, TranscriptionTimings timings, std::optional<float> seekTime)
    : m_text(std::move(text))
    , m_segments(std::move(segments))
    , m_language(std::move(language))
    , m_timings(timings)
    , m_seekTime(seekTime)
{
}

// Walks a copy of the segments, so another thread may replace them meanwhile. Segments without
// word timings add nothing: with 2 words, none and 3 words in three segments, the result holds 5
// words.
std::vector<WordTiming> TranscriptionResult::allWords() const
{
    std::vector<WordTiming> words;
    for (const auto& segment : segments()) {
        if (segment.words)
            words.insert(words.end(), segment.words->begin(), segment.words->end());
    }
    return words;
}

void TranscriptionResult::logSegments() const
{
    // Tests for exactly the debug level, before the segments are copied, so at other levels the
    // call costs no more than this check.
    if (Logging::shared().logLevel() != Logging::LogLevel::debug)
        return;
    // One copy serves the whole loop, so the printed indexes stay consistent even if another
    // thread calls setSegments() while the lines are being written.
    std::vector<TranscriptionSegment> all = segments();
    for (std::size_t index = 0; index < all.size(); ++index) {
        const auto& segment = all[index];
        Logging::debug(Logging::Separator { "" }, "[Segment ", index, "] [", formatted("%.2f", segment.start), " --> ",
            formatted("%.2f", segment.end), "] ", segment.text);
    }
}

// Builds the report from two separate reads, segments first and timings second. A writer working
// between them can make the token total belong to a different moment than the timings.
std::string TranscriptionResult::timingReport() const
{
    std::int64_t totalTokens = 0;
    for (const auto& segment : segments())
        totalTokens += static_cast<std::int64_t>(segment.tokens.size());
    // A single copy of the timings feeds all the lines below, so the figures agree with one
    // another. Calling timings() per line could mix values from before and after an update.
    const TranscriptionTimings t = timings();
    // The common base for the stage lines is the longer of the two durations, in milliseconds: a
    // pipeline of 2 s and a decoding loop of 3 s give 3000. Taking the larger one still gives a
    // usable base while fullPipeline is at its initial 0.
    const double base = std::max(t.fullPipeline, t.decodingLoop) * 1000;
    auto line = [base](const char* label, double time, double runs) {
        return std::string(label) + Logging::formatTimeWithPercentage(time, runs, base) + "\n";
    };
    auto seconds
        = [](const char* label, double value) { return std::string(label) + formatted("%.2f", value) + " seconds\n"; };

    std::string report = "---- Transcription Timings ----\n";
    report += line("Audio Load:          ", t.audioLoading, 1);
    report += line("Audio Processing:    ", t.audioProcessing, t.totalAudioProcessingRuns);
    report += line("Mels:                ", t.logmels, t.totalLogmelRuns);
    report += line("Encoding:            ", t.encoding, t.totalEncodingRuns);
    report += line("Matrices Init:       ", t.decodingInit, 1);
    report += line("Prefill:             ", t.prefill, 1);
    report += line("Decoding:            ", t.decodingPredictions, t.totalDecodingLoops);
    report += line("Non-inference:       ", t.decodingNonPrediction, t.totalDecodingLoops);
    report += line("- Logit Filtering:   ", t.decodingFiltering, t.totalDecodingLoops);
    report += line("- Sampling:          ", t.decodingSampling, t.totalDecodingLoops);
    report += line("- Kv Caching:        ", t.decodingKvCaching, t.totalKVUpdateRuns);
    report += line("- Word Timestamps:   ", t.decodingWordTimestamps, t.totalTimestampAlignmentRuns);
    // Word timestamp time has its own line just above, so it is taken out here: 1.5 s of windowing
    // with 0.5 s of word timestamps is reported as 1.0 s.
    report += line("- Windowing:         ", t.decodingWindowing - t.decodingWordTimestamps, t.totalDecodingWindows);
    report += line("Fallbacks:           ", t.decodingFallback, t.totalDecodingFallbacks);
    report += line("Decoding Full Loop:  ", t.decodingLoop, t.totalDecodingLoops);
    report += "-------------------------------\n";
    report += seconds("Model Load Time:               ", t.modelLoading);
    report += seconds("- Prewarm:                     ", t.prewarmLoadTime);
    report += seconds("- Encoder:                     ", t.encoderLoadTime);
    report += seconds("- Decoder:                     ", t.decoderLoadTime);
    report += seconds("- Tokenizer:                   ", t.tokenizerLoadTime);
    report += seconds("Inference Duration (Global):   ", t.fullPipeline);
    // These are floating-point divisions, so a zero count does not trap: 3.0 / 0 prints as
    // infinity, and 0 / 0 is a NaN, which formatted() prints without a sign.
    report += seconds("- Decoding Loop (Avg/window):  ", t.decodingLoop / t.totalAudioProcessingRuns);
    report += "- Audio Windows:               " + formatted("%.2f", t.totalAudioProcessingRuns) + "\n";
    // Both are absolute times, so their difference is the delay: 105.5 - 105.0 prints 0.50. If
    // neither was ever set, both hold the same largest double and the line shows 0.00.
    report += seconds("Time to first token:           ", t.firstTokenTime - t.pipelineStart);
    report += "Total Tokens:                  " + std::to_string(totalTokens) + "\n";
    // The rate counts decoding loops, not the token total printed above: 300 loops in a 6 s
    // pipeline give 50.00 tok/s.
    report += "Tokens per Second:             " + formatted("%.2f", t.totalDecodingLoops / t.fullPipeline) + " tok/s\n";
    // Below 1 means faster than real time: 60 s of audio handled in 6 s gives 0.100 here, and the
    // reciprocal on the next line gives 10.000.
    report += "Real Time Factor:              " + formatted("%.3f", t.fullPipeline / t.inputAudioSeconds) + "\n";
    report += "Speed Factor:                  " + formatted("%.3f", 1 / (t.fullPipeline / t.inputAudioSeconds)) + "\n";
    // The last line ends without a newline, unlike those before it.
    report += "Fallbacks:                     " + describe(t.totalDecodingFallbacks);
    return report;
}

void TranscriptionResult::logTimings() const
{
    // Compares the numeric order of the levels, so the report appears whenever the configured
    // level is not above info. logSegments() instead needs an exact match. Returning here also
    // saves building the report.
    if (static_cast<int>(Logging::LogLevel::info) < static_cast<int>(Logging::shared().logLevel()))
        return;
    Logging::info(timingReport());
}

// Each field is read under its own lock in turn, so a writer active during the call can leave
// fields from different moments in one object.
Json TranscriptionResult::toJson() const
{
    Json json = Json::object();
    json["text"] = m_text.toJson();
    json["segments"] = m_segments.toJson();
    json["language"] = m_language.toJson();
    json["timings"] = m_timings.toJson();
    std::optional<float> seek = seekTime();
    // Written by hand so that the key stays in the object with a null value when there is no seek
    // time; fromJson() below rejects an object without the key.
    json["seekTime"] = seek ? JsonCoder<float>::encode(*seek) : Json(nullptr);
    return json;
}

// Builds the object only after all five values have been decoded, so a failure leaves no
// half-filled result. It returns a shared pointer because the class cannot be copied.
std::shared_ptr<TranscriptionResult> TranscriptionResult::fromJson(const Json& json)
{
    auto text = decodeJsonKey<std::string>(json, "text");
    auto segments = decodeJsonKey<std::vector<TranscriptionSegment>>(json, "segments");
    auto language = decodeJsonKey<std::string>(json, "language");
    auto timings = decodeJsonKey<TranscriptionTimings>(json, "timings");
    // decodeJsonKeyIfPresent() takes a missing key and a null alike as no value, so the missing
    // key has to be caught first. {"seekTime": null} passes and gives an empty optional; leaving
    // the key out throws.
    if (!json.contains("seekTime"))
        throw JsonCodingError(JsonCodingError::Kind::keyNotFound, "No value associated with key \"seekTime\".");
    auto seekTime = decodeJsonKeyIfPresent<float>(json, "seekTime");
    return std::make_shared<TranscriptionResult>(
        std::move(text), std::move(segments), std::move(language), timings, seekTime);
}

} // namespace Ventriq
