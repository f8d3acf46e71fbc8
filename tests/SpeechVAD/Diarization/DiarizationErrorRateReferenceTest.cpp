// DiarizationErrorRateReferenceTest.cpp - the optimally mapped error rate agrees with the NIST scoring
// script (md-eval.pl of the sctk package) on generated reference/hypothesis pairs.
#include "SpeechVAD/Diarization/DiarizationErrorRate.h"
#include "SpeechVAD/Diarization/RTTM.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using AudioCommon::DiarizedSegment;
using namespace SpeechVAD;
using Segments = std::vector<DiarizedSegment>;
namespace fs = std::filesystem;

const fs::path mdEvalScript = "/usr/lib/sctk/bin/md-eval.pl";

// Turns on a 10-ms grid, as the script reads two decimals.
Segments generatedTurns(std::mt19937& random, int speakers, int turns, int firstId)
{
    std::uniform_int_distribution<int> onset(0, 6000), length(20, 800), speaker(0, speakers - 1);
    Segments segments;
    for (int i = 0; i < turns; ++i) {
        const int start = onset(random), end = start + length(random);
        segments.push_back({ start / 100.0f, end / 100.0f, firstId + (i < speakers ? i : speaker(random)) });
    }
    return segments;
}

std::string rttmOf(const Segments& segments)
{
    std::string text;
    for (const auto& s : segments) {
        char line[160];
        std::snprintf(line, sizeof line, "SPEAKER rec 1 %.2f %.2f <NA> <NA> s%d <NA> <NA>\n", s.startTime,
            s.endTime - s.startTime, s.speakerId);
        text += line;
    }
    return text;
}

// "SCORED SPEAKER TIME", "MISSED SPEAKER TIME", "FALARM SPEAKER TIME", "SPEAKER ERROR TIME" in seconds.
std::map<std::string, double> mdEvalTimes(
    const fs::path& folder, const Segments& reference, const Segments& hypothesis, float end)
{
    std::ofstream(folder / "ref.rttm") << rttmOf(reference);
    std::ofstream(folder / "hyp.rttm") << rttmOf(hypothesis);
    char uem[64];
    std::snprintf(uem, sizeof uem, "rec 1 0.00 %.2f\n", end);
    std::ofstream(folder / "all.uem") << uem;
    const std::string command = "perl " + mdEvalScript.string() + " -c 0 -r " + (folder / "ref.rttm").string() + " -s "
        + (folder / "hyp.rttm").string() + " -u " + (folder / "all.uem").string() + " 2>&1";
    std::map<std::string, double> times;
    FILE* output = ::popen(command.c_str(), "r");
    if (!output)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        std::string text(line);
        const auto equals = text.find('=');
        if (equals == std::string::npos || text.find("secs") == std::string::npos)
            continue;
        std::string key = text.substr(0, equals);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        times[key] = std::stod(text.substr(equals + 1));
    }
    ::pclose(output);
    return times;
}

TEST(DiarizationErrorRateReference, OptimalMappingAgreesWithTheNistScoringScript)
{
    ASSERT_TRUE(fs::exists(mdEvalScript)) << "md-eval.pl is missing: run scripts/install-deps (package sctk)";
    const Tavrin::Testing::TemporaryFolder folder;
    std::mt19937 random(20261217);
    const float resolution = 0.01f;
    // Speaker counts (reference, hypothesis), fewer hypothesis speakers included.
    const std::pair<int, int> shapes[] { { 2, 2 }, { 3, 2 }, { 4, 1 }, { 2, 4 }, { 3, 3 }, { 5, 3 }, { 1, 1 },
        { 4, 4 } };
    for (const auto& [refSpeakers, hypSpeakers] : shapes) {
        SCOPED_TRACE(testing::Message() << refSpeakers << " reference and " << hypSpeakers << " hypothesis speakers");
        const Segments reference = generatedTurns(random, refSpeakers, 4 * refSpeakers, 0);
        const Segments hypothesis = generatedTurns(random, hypSpeakers, 4 * hypSpeakers, 10);
        float end = 0;
        for (const auto* side : { &reference, &hypothesis })
            for (const auto& s : *side)
                end = std::max(end, s.endTime);

        const DERResult ours = computeDERWithOptimalMapping(reference, hypothesis, 0, resolution);
        const auto theirs = mdEvalTimes(folder.path(), reference, hypothesis, end);
        for (const char* key :
            { "SCORED SPEAKER TIME", "MISSED SPEAKER TIME", "FALARM SPEAKER TIME", "SPEAKER ERROR TIME" })
            ASSERT_EQ(theirs.count(key), 1u) << "md-eval.pl printed no " << key;
        const double tolerance = resolution * 2.0 * double(reference.size() + hypothesis.size()) + 0.01;
        EXPECT_NEAR(ours.totalSpeech, theirs.at("SCORED SPEAKER TIME"), tolerance);
        EXPECT_NEAR(ours.missedSpeech + ours.falseAlarm + ours.confusion,
            theirs.at("MISSED SPEAKER TIME") + theirs.at("FALARM SPEAKER TIME") + theirs.at("SPEAKER ERROR TIME"),
            tolerance);
    }
}

} // namespace
