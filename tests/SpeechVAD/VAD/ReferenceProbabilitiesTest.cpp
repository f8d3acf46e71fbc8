// The reference per-chunk probabilities of a spoken recording, through both detectors.
#include "SpeechVAD/VAD/StreamingVADProcessor.h"
#include "SpeechVAD/VAD/VADPipeline.h"

#include "ScriptedVADProvider.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace SpeechVAD;

namespace {

// Checks that the streaming segmenter and the whole-buffer pipeline find the same speech in one
// list of recorded chunk probabilities. The list comes from a text fixture; the streaming test
// replays it through ScriptedVADProvider, one value per 512-sample chunk, and the other test hands
// it to VADPipeline in one piece. Both results go to expectReferenceSpeech. A missing file yields
// an empty list, not an error, so each test asserts the count of 348 first.
std::vector<float> referenceProbabilities()
{
    std::ifstream file(std::string(TAVRIN_TEST_DATA_DIR) + "/fixtures/vad/speech-16k.probs.txt");
    std::vector<float> probabilities;
    float value = 0;
    while (file >> value)
        probabilities.push_back(value);
    return probabilities;
}

// Start and end in seconds, on multiples of a chunk's 512 / 16000 = 0.032 s: 0.896 is 28 chunks
// and 4.672 is 146.
const std::vector<std::pair<float, float>> speechRegions = { { 0.896f, 4.672f }, { 6.72f, 9.28f }, { 9.44f, 10.08f } };

void expectReferenceSpeech(const std::vector<AudioCommon::SpeechSegment>& segments)
{
    ASSERT_EQ(segments.size(), speechRegions.size());
    for (std::size_t i = 0; i < speechRegions.size(); ++i) {
        EXPECT_NEAR(segments[i].startTime, speechRegions[i].first, 1e-5) << "segment " << i;
        EXPECT_NEAR(segments[i].endTime, speechRegions[i].second, 1e-5) << "segment " << i;
    }
}

} // namespace

TEST(ReferenceProbabilities, streamingSegmenterFindsTheThreeSpokenStretches)
{
    const std::vector<float> probabilities = referenceProbabilities();
    ASSERT_EQ(probabilities.size(), 348u) << "fixture missing or changed";
    auto model = std::make_shared<ScriptedVADProvider>(probabilities);
    StreamingVADProcessor processor(model, VADConfig::sileroDefault);

    // Capture-sized pieces that do not line up with chunks.
    const std::vector<float> piece(1000, 0.0f);
    std::vector<VADEvent> events;
    std::size_t fed = 0;
    while (fed < probabilities.size() * 512) {
        // The 348 × 512 = 178176 samples make 178 full pieces and a last one of 176. Their content
        // is irrelevant, as the scripted model ignores it.
        const std::size_t count = std::min(piece.size(), probabilities.size() * 512 - fed);
        for (const VADEvent& event : processor.process(std::span(piece).first(count)))
            events.push_back(event);
        fed += count;
    }
    for (const VADEvent& event : processor.flush())
        events.push_back(event);
    // The total is a whole number of chunks, so flushing must not add a padded one.
    EXPECT_EQ(model->chunks.size(), probabilities.size());

    std::vector<AudioCommon::SpeechSegment> segments;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Events must alternate, starting with speechStarted; stopping at the first wrong kind
        // also keeps `i - 1` valid.
        if (i % 2 == 0) {
            ASSERT_EQ(events[i].kind(), VADEvent::Kind::speechStarted) << "event " << i;
        } else {
            ASSERT_EQ(events[i].kind(), VADEvent::Kind::speechEnded) << "event " << i;
            EXPECT_EQ(events[i].segment().startTime, events[i - 1].time());
            segments.push_back(events[i].segment());
        }
    }
    expectReferenceSpeech(segments);
}

TEST(ReferenceProbabilities, wholeBufferBinarisationFindsTheSameStretches)
{
    const std::vector<float> probabilities = referenceProbabilities();
    ASSERT_EQ(probabilities.size(), 348u) << "fixture missing or changed";
    // As the whole-buffer detection builds it: one window of n chunks, n frames.
    const int n = static_cast<int>(probabilities.size());
    VADConfig config = VADConfig::sileroDefault;
    // 348 × 0.032 = 11.136 s, so each of the n frames again lasts one chunk.
    config.windowDuration = static_cast<float>(n) * 0.032f;
    config.stepRatio = 1.0f;
    const VADPipeline pipeline { config, 16000, n };
    expectReferenceSpeech(pipeline.binarize(probabilities));
}
