// How the streaming engine folds the transcriber's results into cumulative text with paragraph breaks.
#include "TavrinMac/Engines/AnalyzerResultAssembler.h"
#include "TavrinMac/Engines/TimedRun.h"

#include "Platform/Speech/SpeechTranscriptionResult.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace TavrinMac;
using Platform::Speech::AudioTimeRange;
using Platform::Speech::SpeechTranscriptionResult;
using Platform::Speech::TranscriptionRun;

namespace {

struct Run {
    std::string text;
    std::optional<double> start;
    std::optional<double> end;
};

// A final result whose runs carry the given times (a run without times carries no range).
SpeechTranscriptionResult finalWithRuns(std::vector<Run> runs)
{
    SpeechTranscriptionResult result;
    result.isFinal = true;
    for (auto& run : runs) {
        std::optional<AudioTimeRange> range;
        if (run.start || run.end)
            range = AudioTimeRange { run.start, run.end };
        result.runs.push_back(TranscriptionRun { run.text, range });
    }
    return result;
}

SpeechTranscriptionResult timedFinal(std::string text, double start, double end)
{
    return finalWithRuns({ { std::move(text), start, end } });
}

// Times only on the result as a whole.
SpeechTranscriptionResult rangedFinal(std::string text, double start, double end)
{
    SpeechTranscriptionResult result = finalWithRuns({ { std::move(text), std::nullopt, std::nullopt } });
    result.range = AudioTimeRange { start, end };
    return result;
}

SpeechTranscriptionResult untimedFinal(std::string text)
{
    return finalWithRuns({ { std::move(text), std::nullopt, std::nullopt } });
}

SpeechTranscriptionResult hypothesis(std::string text)
{
    SpeechTranscriptionResult result;
    result.runs.push_back({ std::move(text), std::nullopt });
    return result;
}

std::string lastFinalText(bool paragraphs, const std::vector<SpeechTranscriptionResult>& results)
{
    AnalyzerResultAssembler assembler(paragraphs);
    std::string text;
    for (const auto& result : results) {
        const TranscriptionResult out = assembler.assemble(result);
        EXPECT_FALSE(out.isStatus);
        EXPECT_EQ(out.isFinal, result.isFinal);
        if (out.isFinal)
            text = out.text;
    }
    return text;
}

} // namespace

TEST(AppleSpeechAnalyzerEngineResults, aLongPauseBetweenFinalResultsStartsAParagraphWhenEnabled)
{
    struct Case {
        const char* name;
        bool paragraphs;
        std::vector<SpeechTranscriptionResult> results;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "2.5 s pause, on", true, { timedFinal("First one.", 0.0, 1.0), timedFinal(" Second one.", 3.5, 4.0) },
            "First one.\n\nSecond one." },
        { "1.8 s, on", true, { timedFinal("A", 0.0, 0.5), timedFinal(" B", 2.5, 3.0) }, "A\n\nB" },
        { "1.75 s, on", true, { timedFinal("A", 0.0, 0.5), timedFinal(" B", 2.25, 3.0) }, "A B" },
        { "1.0 s pause, on", true, { timedFinal("First one.", 0.0, 1.0), timedFinal(" Second one.", 2.0, 3.0) },
            "First one. Second one." },
        { "2.5 s pause, off", false, { timedFinal("First one.", 0.0, 1.0), timedFinal(" Second one.", 3.5, 4.0) },
            "First one. Second one." },
        { "result ranges on both sides", true, { rangedFinal("A", 0.0, 1.0), rangedFinal(" B", 3.0, 4.0) }, "A\n\nB" },
        { "run end, then a result-range start", true, { timedFinal("A", 0.0, 1.0), rangedFinal(" B", 3.0, 4.0) },
            "A B" },
        { "white space only never starts a paragraph", true,
            { timedFinal("A", 0.0, 1.0), timedFinal("  ", 3.0, 3.5), timedFinal(" B", 3.6, 4.0) }, "A   B" },
        { "no second break after a break", true, { timedFinal("A\n\n", 0.0, 1.0), timedFinal(" B", 3.0, 4.0) },
            "A\n\n B" },
        { "untimed finals never get a break", true, { timedFinal("A", 0.0, 1.0), untimedFinal(" B") }, "A B" },
        { "after a first untimed final, the next timed one gets none and the one after can", true,
            { untimedFinal("A"), timedFinal(" B", 5.0, 6.0), timedFinal(" C", 9.0, 10.0) }, "A B\n\nC" },
        { "a pause that goes backwards is no pause", true, { timedFinal("A", 5.0, 6.0), timedFinal(" B", 1.0, 2.0) },
            "A B" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastFinalText(c.paragraphs, c.results), c.expected);
    }
}

TEST(AppleSpeechAnalyzerEngineResults, runsOfOneFinalResultSplitIntoParagraphsAtLongPauses)
{
    const auto result = finalWithRuns({
        { "One", 0.0, 1.0 }, { " more", std::nullopt, std::nullopt }, // untimed: joins the run before it
        { " Two", 3.0, 4.0 }, { " three", 5.5, 6.0 }, // 1.5 s after: no break
    });
    EXPECT_EQ(timedRuns(result),
        (std::vector<TimedRun> { { "One more", 0.0, 1.0 }, { " Two", 3.0, 4.0 }, { " three", 5.5, 6.0 } }));
    EXPECT_EQ(lastFinalText(true, { result }), "One more\n\nTwo three");
    EXPECT_EQ(lastFinalText(false, { result }), "One more Two three");

    // An untimed first run counts as ending at 0; empty runs are skipped.
    EXPECT_EQ(joinTimedRuns({ { "Hi", 0.0, 0.0 }, { "", 9.0, 9.5 }, { " there", 1.0, 1.5 } }), "Hi there");
    EXPECT_EQ(joinTimedRuns({ { "Hi", 0.0, 0.0 }, { " there", 2.0, 2.5 } }), "Hi\n\nthere");
    EXPECT_EQ(joinTimedRuns({ { "Hi", 0.0, 1.0 }, { " \n ", 5.0, 6.0 }, { " there", 9.0, 9.5 } }), "Hi \n \n\nthere");
    EXPECT_EQ(joinTimedRuns({}), "");
}

TEST(AppleSpeechAnalyzerEngineResults, volatileResultsShowTheHypothesisAfterTheFinalisedText)
{
    AnalyzerResultAssembler assembler(true);
    EXPECT_EQ(assembler.assemble(hypothesis("hello")), (TranscriptionResult { "hello", false, false }));
    EXPECT_EQ(assembler.assemble(timedFinal("Hello world.", 0.0, 1.0)),
        (TranscriptionResult { "Hello world.", true, false }));
    // After a long pause the hypothesis is appended as it is; only finals get the break.
    EXPECT_EQ(assembler.assemble(hypothesis(" next")), (TranscriptionResult { "Hello world. next", false, false }));
    EXPECT_EQ(assembler.finalizedText(), "Hello world.");
    EXPECT_EQ(assembler.assemble(timedFinal(" Next.", 5.0, 6.0)),
        (TranscriptionResult { "Hello world.\n\nNext.", true, false }));
    EXPECT_DOUBLE_EQ(assembler.lastFinalEnd(), 6.0);
    EXPECT_EQ(assembler.lastFinalEndSource(), AnalyzerResultAssembler::TimeSource::textRuns);
}

TEST(AppleSpeechAnalyzerEngineResults, theLastFinalEndComesFromTheLastTimedRunElseTheResultRange)
{
    AnalyzerResultAssembler assembler(true);
    assembler.assemble(timedFinal("A", 0.0, 1.0));
    // No times at all: the recorded end and its source stay.
    assembler.assemble(untimedFinal(" B"));
    EXPECT_DOUBLE_EQ(assembler.lastFinalEnd(), 1.0);
    EXPECT_EQ(assembler.lastFinalEndSource(), AnalyzerResultAssembler::TimeSource::textRuns);
    // The last run with a range has no valid end: the result's range is used.
    auto result = finalWithRuns({ { " C", 2.0, 2.5 }, { " D", 2.6, std::nullopt } });
    result.range = AudioTimeRange { 2.0, 3.0 };
    assembler.assemble(result);
    EXPECT_DOUBLE_EQ(assembler.lastFinalEnd(), 3.0);
    EXPECT_EQ(assembler.lastFinalEndSource(), AnalyzerResultAssembler::TimeSource::resultRange);
}
