// PyannoteDiarizationPipelineTest.cpp - the pipeline with the generated networks against the independent
// reference segments of two recordings, with and without the Silero filter.
#include "SpeechVAD/PyannoteDiarizationPipeline.h"

#include "DiarizationFixtures.h"
#include "SpeechVAD/SegmentationConfig.h"
#include "SpeechVAD/SegmentationModel.h"
#include "SpeechVAD/SafetensorsWeights.h"
#include "SpeechVAD/SileroVADModel.h"
#include "SpeechVAD/WeSpeakerModel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace DiarizationFixtures;
using AudioCommon::DiarizedSegment;

namespace {

std::vector<DiarizedSegment> readReferenceRttm(const fs::path& file)
{
    std::ifstream stream(file);
    std::vector<DiarizedSegment> segments;
    std::string line;
    while (std::getline(stream, line)) {
        std::istringstream fields(line);
        std::string type, name, channel, start, duration, na1, na2, speaker;
        if (!(fields >> type >> name >> channel >> start >> duration >> na1 >> na2 >> speaker))
            continue;
        const float begin = std::stof(start);
        segments.push_back({ begin, begin + std::stof(duration), std::stoi(speaker.substr(8)) });
    }
    return segments;
}

std::shared_ptr<SpeechVAD::PyannoteDiarizationPipeline> generatedPipeline(bool withFilter)
{
    auto segmentation = std::make_shared<SpeechVAD::SegmentationModel>(SpeechVAD::SegmentationConfig::defaultConfig());
    SpeechVAD::loadSafetensorsWeights(*segmentation, segmentationWeightsFolder());
    auto embedding = SpeechVAD::WeSpeakerModel::load(
        fixturesDir() / "speaker-embedding-generated", "generated", SpeechVAD::WeSpeakerEngine::mlx);
    std::shared_ptr<SpeechVAD::SileroVADModel> vad;
    if (withFilter)
        vad = SpeechVAD::SileroVADModel::load(
            sharedDir() / "models/silero-vad-v5", "silero", SpeechVAD::SileroVADEngine::mlx);
    return std::make_shared<SpeechVAD::PyannoteDiarizationPipeline>(segmentation, embedding, vad);
}

} // namespace

TEST(PyannoteDiarizationPipeline, givesTheReferenceSegmentsOfBothRecordingsWithAndWithoutTheFilter)
{
    struct Case {
        fs::path audio;
        const char* rttm;
        bool filter;
    };
    const Case cases[] = {
        { dictationWav(), "dictation-16k.rttm", false },
        { dictationWav(), "dictation-16k-vadfilter.rttm", true },
        { speechWav(), "speech-16k.rttm", false },
        { speechWav(), "speech-16k-vadfilter.rttm", true },
    };
    // One frame, plus the three decimals of the reference files.
    const float tolerance = SpeechVAD::PyannoteDiarizationPipeline::kFrameStep + 1e-3f;
    for (const auto& c : cases) {
        const auto expected = readReferenceRttm(fixturesDir() / "pipeline" / c.rttm);
        const auto result = generatedPipeline(c.filter)->diarize(
            loadWav(c.audio), 16000, SpeechVAD::DiarizationConfig::defaultConfig());
        ASSERT_EQ(result.segments.size(), expected.size()) << c.rttm;
        EXPECT_EQ(result.numSpeakers, 3) << c.rttm;
        EXPECT_EQ(result.speakerEmbeddings.size(), 3u) << c.rttm;
        std::map<int, int> mapping;
        for (std::size_t s = 0; s < expected.size(); ++s) {
            EXPECT_NEAR(result.segments[s].startTime, expected[s].startTime, tolerance) << c.rttm << " segment " << s;
            EXPECT_NEAR(result.segments[s].endTime, expected[s].endTime, tolerance) << c.rttm << " segment " << s;
            const auto [entry, inserted] = mapping.emplace(result.segments[s].speakerId, expected[s].speakerId);
            EXPECT_EQ(entry->second, expected[s].speakerId) << c.rttm << " segment " << s;
        }
        EXPECT_EQ(mapping.size(), 3u) << c.rttm;
    }
}
